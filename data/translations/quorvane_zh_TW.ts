<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="en">
<context>
    <name>CaptureWindow</name>
    <message>
        <source>The camera is disconnected</source>
        <translation>攝影機已中斷</translation>
    </message>
    <message>
        <source>REC %1:%2</source>
        <translation>錄影中 %1:%2</translation>
    </message>
</context>
<context>
    <name>HeadFollower</name>
    <message>
        <source>Follow the head live</source>
        <translation>即時追蹤頭部</translation>
    </message>
    <message>
        <source>Record head positions</source>
        <translation>記錄頭部位置</translation>
    </message>
    <message>
        <source>No head found</source>
        <translation>未找到頭部</translation>
    </message>
</context>
<context>
    <name>HeadScores</name>
    <message>
        <source>the share of the outline&apos;s points that lie on the edge map&apos;s black pixels</source>
        <translation>輪廓上落在邊緣圖黑色像素上的點所佔的比例</translation>
    </message>
    <message>
        <source>an outline along strong edges all round, a face&apos;s light and dark inside, skin</source>
        <translation>沿著四周強邊緣的輪廓、內部臉部的明暗、膚色</translation>
    </message>
    <message>
        <source>least score of a head (per mille)</source>
        <translation>頭部的最低分數（千分比）</translation>
    </message>
    <message>
        <source>on edges</source>
        <translation>在邊緣上</translation>
    </message>
    <message>
        <source>points of the outline read on black pixels of the edge map</source>
        <translation>輪廓上讀到邊緣圖黑色像素的點數</translation>
    </message>
    <message>
        <source>points</source>
        <translation>點數</translation>
    </message>
    <message>
        <source>points of the outline (the score is on edges × 1000 / points)</source>
        <translation>輪廓的點數（分數為 在邊緣上 × 1000 / 點數）</translation>
    </message>
    <message>
        <source>smallest head, share of the picture&apos;s height</source>
        <translation>最小的頭，佔畫面高度的比例</translation>
    </message>
    <message>
        <source>largest head, share of the picture&apos;s height</source>
        <translation>最大的頭，佔畫面高度的比例</translation>
    </message>
    <message>
        <source>an edge: gradient along the normal, times the picture&apos;s mean</source>
        <translation>邊緣：沿法線的梯度，為畫面平均值的幾倍</translation>
    </message>
    <message>
        <source>an edge runs along the outline: least |cos| of the angle</source>
        <translation>邊緣順著輪廓：夾角 |cos| 的最小值</translation>
    </message>
    <message>
        <source>weight of the face part beside the edge part</source>
        <translation>臉部分相對於邊緣部分的權重</translation>
    </message>
    <message>
        <source>weight of the skin part on a colourful picture</source>
        <translation>彩色畫面上膚色部分的權重</translation>
    </message>
    <message>
        <source>strong</source>
        <translation>強邊緣</translation>
    </message>
    <message>
        <source>share of the head outline&apos;s points on a strong edge</source>
        <translation>頭部輪廓上落在強邊緣的點所佔的比例</translation>
    </message>
    <message>
        <source>aligned</source>
        <translation>順向</translation>
    </message>
    <message>
        <source>share of the head outline&apos;s points on a strong edge running along it</source>
        <translation>頭部輪廓上落在順著輪廓的強邊緣的點所佔的比例</translation>
    </message>
    <message>
        <source>evenness</source>
        <translation>均勻度</translation>
    </message>
    <message>
        <source>share of the outline&apos;s eight sectors with an aligned point</source>
        <translation>輪廓八個扇區中有順向點的比例</translation>
    </message>
    <message>
        <source>direction</source>
        <translation>方向</translation>
    </message>
    <message>
        <source>aligned / strong: how many strong edges run along the outline</source>
        <translation>順向 / 強邊緣：強邊緣中順著輪廓的比例</translation>
    </message>
    <message>
        <source>edge part</source>
        <translation>邊緣部分</translation>
    </message>
    <message>
        <source>aligned × (1 + evenness) / 2 × direction × min(1, 2 × steps)</source>
        <translation>順向 × (1 + 均勻度) / 2 × 方向 × min(1, 2 × 階梯)</translation>
    </message>
    <message>
        <source>face part</source>
        <translation>臉部分</translation>
    </message>
    <message>
        <source>how far the eight brightness relations and two likenesses of a face hold</source>
        <translation>臉部八個明暗關係與兩個相似性成立的程度</translation>
    </message>
    <message>
        <source>eye line</source>
        <translation>眼線</translation>
    </message>
    <message>
        <source>where the eyes were taken to lie: the face&apos;s half-heights below its centre</source>
        <translation>認定眼睛所在的位置：在中心下方幾個臉部半高</translation>
    </message>
    <message>
        <source>skin inside</source>
        <translation>內部膚色</translation>
    </message>
    <message>
        <source>share of the face the skin rule accepts</source>
        <translation>臉部被膚色規則接受的比例</translation>
    </message>
    <message>
        <source>skin around</source>
        <translation>周圍膚色</translation>
    </message>
    <message>
        <source>share of a ring just outside the head outline that the skin rule accepts</source>
        <translation>頭部輪廓外側一圈被膚色規則接受的比例</translation>
    </message>
    <message>
        <source>colour</source>
        <translation>色彩</translation>
    </message>
    <message>
        <source>how colourful the picture is: 0 grey … 1; the skin part&apos;s share of the weight</source>
        <translation>畫面的色彩程度：0 灰 … 1；膚色部分所佔的權重</translation>
    </message>
    <message>
        <source>skin part</source>
        <translation>膚色部分</translation>
    </message>
    <message>
        <source>twice skin inside less skin around, 0 … 1</source>
        <translation>內部膚色的兩倍減去周圍膚色，0 … 1</translation>
    </message>
    <message>
        <source>steps</source>
        <translation>階梯</translation>
    </message>
    <message>
        <source>share of the aligned points where the edge is a step, not a ramp of shading</source>
        <translation>順向點中邊緣為階梯而非陰影漸變的比例</translation>
    </message>
    <message>
        <source>a trained face network&apos;s confidence that the ring holds a face</source>
        <translation>訓練好的人臉網路對圈內有一張臉的信心</translation>
    </message>
    <message>
        <source>least score of a head (confidence per mille)</source>
        <translation>頭部的最低分數（信心，千分比）</translation>
    </message>
    <message>
        <source>confidence</source>
        <translation>信心</translation>
    </message>
    <message>
        <source>the network&apos;s confidence: √(class score × objectness), 0 … 1</source>
        <translation>網路的信心：√(類別分數 × 物體性)，0 … 1</translation>
    </message>
    <message>
        <source>right eye x</source>
        <translation>右眼 x</translation>
    </message>
    <message>
        <source>the subject&apos;s right eye (the picture&apos;s left), picture pixels</source>
        <translation>被拍者的右眼（畫面的左側），畫面像素</translation>
    </message>
    <message>
        <source>right eye y</source>
        <translation>右眼 y</translation>
    </message>
    <message>
        <source>the subject&apos;s right eye, picture pixels</source>
        <translation>被拍者的右眼，畫面像素</translation>
    </message>
    <message>
        <source>left eye x</source>
        <translation>左眼 x</translation>
    </message>
    <message>
        <source>the subject&apos;s left eye (the picture&apos;s right), picture pixels</source>
        <translation>被拍者的左眼（畫面的右側），畫面像素</translation>
    </message>
    <message>
        <source>left eye y</source>
        <translation>左眼 y</translation>
    </message>
    <message>
        <source>the subject&apos;s left eye, picture pixels</source>
        <translation>被拍者的左眼，畫面像素</translation>
    </message>
    <message>
        <source>nose x</source>
        <translation>鼻子 x</translation>
    </message>
    <message>
        <source>the nose tip, picture pixels</source>
        <translation>鼻尖，畫面像素</translation>
    </message>
    <message>
        <source>nose y</source>
        <translation>鼻子 y</translation>
    </message>
    <message>
        <source>mouth right x</source>
        <translation>嘴右角 x</translation>
    </message>
    <message>
        <source>the right corner of the mouth, picture pixels</source>
        <translation>嘴的右角，畫面像素</translation>
    </message>
    <message>
        <source>mouth right y</source>
        <translation>嘴右角 y</translation>
    </message>
    <message>
        <source>mouth left x</source>
        <translation>嘴左角 x</translation>
    </message>
    <message>
        <source>the left corner of the mouth, picture pixels</source>
        <translation>嘴的左角，畫面像素</translation>
    </message>
    <message>
        <source>mouth left y</source>
        <translation>嘴左角 y</translation>
    </message>
    <message>
        <source>box width</source>
        <translation>框寬</translation>
    </message>
    <message>
        <source>the width of the network&apos;s face box, picture pixels</source>
        <translation>網路人臉框的寬度，畫面像素</translation>
    </message>
    <message>
        <source>box height</source>
        <translation>框高</translation>
    </message>
    <message>
        <source>the height of the network&apos;s face box, picture pixels</source>
        <translation>網路人臉框的高度，畫面像素</translation>
    </message>
    <message>
        <source>class score</source>
        <translation>類別分數</translation>
    </message>
    <message>
        <source>the network&apos;s raw output: how much the box looks like a face, 0 … 1</source>
        <translation>網路的原始輸出：框有多像一張臉，0 … 1</translation>
    </message>
    <message>
        <source>objectness</source>
        <translation>物體性</translation>
    </message>
    <message>
        <source>the network&apos;s raw output: how sure it is something lies there, 0 … 1</source>
        <translation>網路的原始輸出：它有多確定那裡有東西，0 … 1</translation>
    </message>
    <message>
        <source>learned stage: least decision of a head (−50 accepts all)</source>
        <translation>學習階段：頭部的最低判定值（−50 全部接受）</translation>
    </message>
    <message>
        <source>learned stage: the decision&apos;s constant</source>
        <translation>學習階段：判定值的常數項</translation>
    </message>
    <message>
        <source>learned stage: weight of score</source>
        <translation>學習階段：分數的權重</translation>
    </message>
    <message>
        <source>learned stage: weight of edge part</source>
        <translation>學習階段：邊緣部分的權重</translation>
    </message>
    <message>
        <source>learned stage: weight of face part</source>
        <translation>學習階段：臉部分的權重</translation>
    </message>
    <message>
        <source>learned stage: weight of skin part</source>
        <translation>學習階段：膚色部分的權重</translation>
    </message>
    <message>
        <source>learned stage: weight of skin inside</source>
        <translation>學習階段：內部膚色的權重</translation>
    </message>
    <message>
        <source>learned stage: weight of skin around</source>
        <translation>學習階段：周圍膚色的權重</translation>
    </message>
    <message>
        <source>learned stage: weight of colour</source>
        <translation>學習階段：色彩的權重</translation>
    </message>
    <message>
        <source>learned stage: weight of strong</source>
        <translation>學習階段：強邊緣的權重</translation>
    </message>
    <message>
        <source>learned stage: weight of aligned</source>
        <translation>學習階段：順向的權重</translation>
    </message>
    <message>
        <source>learned stage: weight of evenness</source>
        <translation>學習階段：均勻度的權重</translation>
    </message>
    <message>
        <source>learned stage: weight of direction</source>
        <translation>學習階段：方向的權重</translation>
    </message>
    <message>
        <source>learned stage: weight of steps</source>
        <translation>學習階段：階梯的權重</translation>
    </message>
    <message>
        <source>learned stage: weight of eye line</source>
        <translation>學習階段：眼線的權重</translation>
    </message>
    <message>
        <source>learned stage: weight of size</source>
        <translation>學習階段：大小的權重</translation>
    </message>
    <message>
        <source>learned stage: weight of contrast</source>
        <translation>學習階段：對比的權重</translation>
    </message>
    <message>
        <source>learned stage: weight of ring</source>
        <translation>學習階段：周邊差的權重</translation>
    </message>
    <message>
        <source>size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>the face&apos;s half-width, share of the picture&apos;s height</source>
        <translation>臉部的半寬，佔畫面高度的比例</translation>
    </message>
    <message>
        <source>contrast</source>
        <translation>對比</translation>
    </message>
    <message>
        <source>spread of the grey levels inside the face, in 64 levels</source>
        <translation>臉部內灰階的離散程度，以 64 階為單位</translation>
    </message>
    <message>
        <source>ring</source>
        <translation>周邊差</translation>
    </message>
    <message>
        <source>the face&apos;s mean grey less the band around it, in spreads inside</source>
        <translation>臉部平均灰階減去周圍一圈的平均，以內部離散程度為單位</translation>
    </message>
    <message>
        <source>decision</source>
        <translation>判定值</translation>
    </message>
    <message>
        <source>learned stage: bias + the shares below; a head from `stage` up</source>
        <translation>學習階段：常數項 + 下列各份額；達到 stage 即為頭部</translation>
    </message>
    <message>
        <source>learned stage: this feature&apos;s weight × its standardised value</source>
        <translation>學習階段：此特徵的權重 × 其標準化值</translation>
    </message>
    <message>
        <source>share: score</source>
        <translation>份額：分數</translation>
    </message>
    <message>
        <source>share: edge part</source>
        <translation>份額：邊緣部分</translation>
    </message>
    <message>
        <source>share: face part</source>
        <translation>份額：臉部分</translation>
    </message>
    <message>
        <source>share: skin part</source>
        <translation>份額：膚色部分</translation>
    </message>
    <message>
        <source>share: skin inside</source>
        <translation>份額：內部膚色</translation>
    </message>
    <message>
        <source>share: skin around</source>
        <translation>份額：周圍膚色</translation>
    </message>
    <message>
        <source>share: colour</source>
        <translation>份額：色彩</translation>
    </message>
    <message>
        <source>share: strong</source>
        <translation>份額：強邊緣</translation>
    </message>
    <message>
        <source>share: aligned</source>
        <translation>份額：順向</translation>
    </message>
    <message>
        <source>share: evenness</source>
        <translation>份額：均勻度</translation>
    </message>
    <message>
        <source>share: direction</source>
        <translation>份額：方向</translation>
    </message>
    <message>
        <source>share: steps</source>
        <translation>份額：階梯</translation>
    </message>
    <message>
        <source>share: eye line</source>
        <translation>份額：眼線</translation>
    </message>
    <message>
        <source>share: size</source>
        <translation>份額：大小</translation>
    </message>
    <message>
        <source>share: contrast</source>
        <translation>份額：對比</translation>
    </message>
    <message>
        <source>share: ring</source>
        <translation>份額：周邊差</translation>
    </message>
</context>
<context>
    <name>ImageContextMenu</name>
    <message>
        <source>Save the source image…</source>
        <translation>儲存來源影像…</translation>
    </message>
    <message>
        <source>Copy the source image</source>
        <translation>複製來源影像</translation>
    </message>
    <message>
        <source>Save the result image…</source>
        <translation>儲存結果影像…</translation>
    </message>
    <message>
        <source>Copy the result image</source>
        <translation>複製結果影像</translation>
    </message>
    <message>
        <source>Save the camera frame…</source>
        <translation>儲存攝影機畫面…</translation>
    </message>
    <message>
        <source>Copy the camera frame</source>
        <translation>複製攝影機畫面</translation>
    </message>
    <message>
        <source>Lab…</source>
        <translation>實驗室…</translation>
    </message>
    <message>
        <source>Save image</source>
        <translation>儲存影像</translation>
    </message>
</context>
<context>
    <name>LabExplain</name>
    <message>
        <source>(the pointer is not over the source image)</source>
        <translation>（指標不在來源影像上）</translation>
    </message>
    <message>
        <source>(%1, %2)  colour #%3 (colour word 0x%4)</source>
        <translation>(%1, %2)&#x3000;顏色 #%3（色彩字 0x%4）</translation>
    </message>
    <message>
        <source>white border: not computed</source>
        <translation>白色邊框：不計算</translation>
    </message>
    <message>
        <source>accepted: keeps its colour</source>
        <translation>接受：保留原色</translation>
    </message>
    <message>
        <source>accepted: painted black</source>
        <translation>接受：塗黑</translation>
    </message>
    <message>
        <source>not accepted (%1): decided by %2</source>
        <translation>不接受（%1）：由 %2 決定</translation>
    </message>
    <message>
        <source>painted white</source>
        <translation>塗白</translation>
    </message>
    <message>
        <source>white</source>
        <translation>白</translation>
    </message>
</context>
<context>
    <name>LabFitting</name>
    <message>
        <source>Colour space:</source>
        <translation>色彩空間：</translation>
    </message>
    <message>
        <source>HSV</source>
        <translation>色相、飽和度與明度</translation>
    </message>
    <message>
        <source>Levels a channel of the learned colour model</source>
        <translation>學習的色彩模型每個通道的級數</translation>
    </message>
    <message>
        <source>Levels:</source>
        <translation>級數：</translation>
    </message>
    <message>
        <source>RGB</source>
        <translation>紅綠藍</translation>
    </message>
    <message>
        <source>YCrCb</source>
        <translation>亮度與色度</translation>
    </message>
    <message>
        <source>Counting…</source>
        <translation>計數中…</translation>
    </message>
    <message>
        <source>F1</source>
        <translation>F1 分數</translation>
    </message>
    <message>
        <source>Pictures fitted: %1. %2 reached %3 (F1 %4, precision %5, recall %6)</source>
        <translation>擬合的圖片：%1 張。%2 達到 %3（F1 %4，精確率 %5，召回率 %6）</translation>
    </message>
    <message>
        <source>Fitting</source>
        <translation>擬合</translation>
    </message>
    <message>
        <source>IoU</source>
        <translation>交併比</translation>
    </message>
    <message>
        <source>Objective:</source>
        <translation>目標：</translation>
    </message>
    <message>
        <source>P–R</source>
        <translation>精確率–召回率</translation>
    </message>
    <message>
        <source>ROC</source>
        <translation>接收者操作特徵曲線</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>已停止</translation>
    </message>
    <message>
        <source>Youden&apos;s J</source>
        <translation>約登指數</translation>
    </message>
    <message>
        <source>fit to a folder…</source>
        <translation>擬合到資料夾…</translation>
    </message>
    <message>
        <source>fit to this mask</source>
        <translation>擬合到此遮罩</translation>
    </message>
</context>
<context>
    <name>LabHeadPage</name>
    <message>
        <source>%1 marks no faces for %2</source>
        <translation>%1 未標記 %2 的臉</translation>
    </message>
    <message>
        <source>%1: %2 hit (green), %3 missed (blue boxes), %4 false heads (red)</source>
        <translation>%1：命中 %2 個（綠色），遺漏 %3 個（藍框），誤判頭部 %4 個（紅色）</translation>
    </message>
    <message>
        <source>%1: marked faces: %2</source>
        <translation>%1：標記的臉：%2 個</translation>
    </message>
    <message>
        <source>%1: the picture was not opened from a file</source>
        <translation>%1：此圖片不是從檔案開啟的</translation>
    </message>
    <message>
        <source>Load marked faces</source>
        <translation>載入標記的臉</translation>
    </message>
    <message>
        <source>Load marked faces…</source>
        <translation>載入標記的臉…</translation>
    </message>
    <message>
        <source>Marked faces (*.json)</source>
        <translation>標記的臉 (*.json)</translation>
    </message>
    <message>
        <source>Full size (1)</source>
        <translation>原尺寸 (1)</translation>
    </message>
    <message>
        <source>Half size (1/2)</source>
        <translation>縮小一半 (1/2)</translation>
    </message>
    <message>
        <source>Quarter size (1/4)</source>
        <translation>縮小到四分之一 (1/4)</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>自動</translation>
    </message>
    <message>
        <source>Smallest radius</source>
        <translation>自最小半徑</translation>
    </message>
    <message>
        <source>Largest radius</source>
        <translation>偵測至最大半徑</translation>
    </message>
    <message>
        <source>Search scale</source>
        <translation>搜尋尺寸</translation>
    </message>
    <message>
        <source>Record to a CSV file…</source>
        <translation>記錄到 CSV 檔…</translation>
    </message>
    <message>
        <source>Show the best heads that do not overlap</source>
        <translation>顯示最好的幾個不重疊的頭</translation>
    </message>
    <message>
        <source>Heads shown</source>
        <translation>顯示頭部數</translation>
    </message>
    <message>
        <source>the best head&apos;s</source>
        <translation>最佳頭部的半徑</translation>
    </message>
    <message>
        <source>Landscape radius</source>
        <translation>分數地形圖的半徑</translation>
    </message>
    <message>
        <source>Move the pointer over the landscape: the score of that centre and its parts show here.</source>
        <translation>將指標移到地形圖上，這裡會說明該中心的分數與各部分。</translation>
    </message>
    <message>
        <source> (closest score %1, threshold %2)</source>
        <translation>（最接近的分數 %1，門檻 %2）</translation>
    </message>
    <message>
        <source>Head %1: at (%2, %3), radius %4, score %5</source>
        <translation>頭部 %1：位置 (%2, %3)，半徑 %4，分數 %5</translation>
    </message>
    <message>
        <source>%1 plans the head sizes it searches from its own numbers; the radii and the search scale above are not used.</source>
        <translation>%1 依自己的數值決定要搜尋的頭部大小；不用上面的半徑與搜尋尺寸。</translation>
    </message>
    <message>
        <source>Automatic: reduced so that 25 radii cover heads from a tenth to half the picture&apos;s height; the radii above are not used.</source>
        <translation>自動：縮小到 25 個半徑涵蓋高為畫面十分之一到一半的頭；不用上面的半徑。</translation>
    </message>
    <message>
        <source>%1 radii; at most %2 at a time (spacing at most 25).</source>
        <translation>共 %1 個半徑；一次最多 %2 個（間距最大25）。</translation>
    </message>
    <message>
        <source>%1 radii, searched on the picture reduced %2 times; at most %3.</source>
        <translation>共 %1 個半徑，在縮小 %2 倍的畫面上搜尋；最多 %3 個。</translation>
    </message>
    <message>
        <source>camera %1 frames/s, shown %2 frames/s, detection %3 ms/frame</source>
        <translation>攝影機 %1 格/秒，顯示 %2 格/秒，偵測 %3 毫秒/格</translation>
    </message>
</context>
<context>
    <name>LabHeadScore</name>
    <message>
        <source>Head score</source>
        <translation>頭部分數</translation>
    </message>
</context>
<context>
    <name>LabLandscape</name>
    <message>
        <source>(%1, %2): the ellipse of radius %3 does not fit here</source>
        <translation>(%1, %2)：半徑 %3 的橢圓在這裡放不下</translation>
    </message>
    <message>
        <source>centre (%1, %2), radius %3: score %4</source>
        <translation>中心 (%1, %2)，半徑 %3：分數 %4</translation>
    </message>
    <message>
        <source> (between the centres searched %1 pixels apart)</source>
        <translation>（介於相距 %1 像素搜尋的中心之間）</translation>
    </message>
    <message>
        <source>%1 = %2: %3</source>
        <translation>%1 = %2：%3</translation>
    </message>
    <message>
        <source>score 0 … %1 at radius %2; no colour: the ellipse does not fit</source>
        <translation>半徑 %2 的分數 0 … %1；無顏色：橢圓放不下</translation>
    </message>
    <message>
        <source>the network&apos;s confidence here: %1 per mille (cells of %2 × %2 pixels)</source>
        <translation>此處網路的信心：千分之 %1（%2 × %2 像素的格子）</translation>
    </message>
    <message>
        <source>the network&apos;s confidence 0 … %1 per mille, in cells of %2 × %2 pixels, at any radius</source>
        <translation>網路的信心 0 … 千分之 %1，以 %2 × %2 像素的格子表示，任何半徑皆同</translation>
    </message>
</context>
<context>
    <name>LabPictureView</name>
    <message>
        <source>Wheel: zoom  Drag: move  Double-click: fit</source>
        <translation>滾輪：縮放&#x3000;拖曳：移動&#x3000;按兩下：符合視窗</translation>
    </message>
</context>
<context>
    <name>LabPlots</name>
    <message>
        <source>Histograms of the source image (red lines: the current bounds)</source>
        <translation>來源影像的直方圖（紅線：目前的界限）</translation>
    </message>
    <message>
        <source>The Cr–Cb plane (darker: more pixels; red box: the CrCb range)</source>
        <translation>Cr–Cb 平面（顏色越深像素越多；紅框：CrCb 範圍）</translation>
    </message>
</context>
<context>
    <name>LabScoring</name>
    <message>
        <source>Ground truth</source>
        <translation>標準答案</translation>
    </message>
    <message>
        <source>Open mask…</source>
        <translation>開啟遮罩…</translation>
    </message>
    <message>
        <source>(none open)</source>
        <translation>（未開啟）</translation>
    </message>
    <message>
        <source>Black is skin in the mask (default: non-black is skin)</source>
        <translation>遮罩中黑色為膚色（預設：非黑色為膚色）</translation>
    </message>
    <message>
        <source>Show the agreement in the result: green TP, red FP, blue FN</source>
        <translation>在結果影像顯示比對：綠 TP、紅 FP、藍 FN</translation>
    </message>
    <message>
        <source>Keep the mask for the next picture of the same size</source>
        <translation>開啟下一張同樣大小的圖形時保留遮罩</translation>
    </message>
    <message>
        <source>The mask is %1 × %2, the source image %3 × %4: their sizes must be the same</source>
        <translation>遮罩是 %1 × %2，來源影像是 %3 × %4：大小必須相同</translation>
    </message>
    <message>
        <source>Open a mask of the source image&apos;s size to score.</source>
        <translation>開啟與來源影像同樣大小的遮罩，即可計分。</translation>
    </message>
    <message>
        <source>Head detection is not scored against a mask.</source>
        <translation>人臉偵測不以遮罩計分。</translation>
    </message>
    <message>
        <source>The mask and the source image differ in size: no scores.</source>
        <translation>遮罩與來源影像大小不同，無法計分。</translation>
    </message>
    <message>
        <source>Against the mask %1
</source>
        <translation>對照遮罩 %1
</translation>
    </message>
    <message>
        <source>precision %1  recall %2
F1 %3  IoU %4</source>
        <translation>精確率 %1&#x3000;召回率 %2
F1 %3&#x3000;IoU %4</translation>
    </message>
</context>
<context>
    <name>LabWindow</name>
    <message>
        <source>Open a mask of this picture first</source>
        <translation>請先開啟此圖片的遮罩</translation>
    </message>
    <message>
        <source>The folder of pictures</source>
        <translation>圖片的資料夾</translation>
    </message>
    <message>
        <source>The folder of their masks</source>
        <translation>其遮罩的資料夾</translation>
    </message>
    <message>
        <source>Presets (*.json)</source>
        <translation>設定 (*.json)</translation>
    </message>
    <message>
        <source>Move the pointer over the source or the result image: how its pixel is judged shows here.</source>
        <translation>將指標移到來源或結果影像上，這裡會說明該像素的判斷。</translation>
    </message>
    <message>
        <source>Lab</source>
        <translation>實驗室</translation>
    </message>
    <message>
        <source>Rule:</source>
        <translation>規則：</translation>
    </message>
    <message>
        <source>Defaults</source>
        <translation>預設值</translation>
    </message>
    <message>
        <source>Load preset…</source>
        <translation>載入設定…</translation>
    </message>
    <message>
        <source>Save preset…</source>
        <translation>儲存設定…</translation>
    </message>
    <message>
        <source>Preview every frame while the camera runs</source>
        <translation>攝影機執行時，每一格都預覽</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>結果</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>來源</translation>
    </message>
    <message>
        <source>Mask</source>
        <translation>遮罩</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>符合</translation>
    </message>
    <message>
        <source>Fit the whole picture into the view</source>
        <translation>整張圖形符合檢視區</translation>
    </message>
    <message>
        <source>One screen pixel per picture pixel</source>
        <translation>一個螢幕像素一個圖形像素</translation>
    </message>
    <message>
        <source>The picture the view shows</source>
        <translation>檢視區顯示的圖形</translation>
    </message>
    <message>
        <source>Load preset</source>
        <translation>載入設定</translation>
    </message>
    <message>
        <source>Save preset</source>
        <translation>儲存設定</translation>
    </message>
    <message>
        <source>Open the ground-truth mask</source>
        <translation>開啟標準答案遮罩</translation>
    </message>
    <message>
        <source>Masks (%1)</source>
        <translation>遮罩 (%1)</translation>
    </message>
    <message>
        <source>(loaded)</source>
        <translation>（已載入）</translation>
    </message>
    <message>
        <source>(the pointer is not over the source image)</source>
        <translation>（指標不在來源影像上）</translation>
    </message>
</context>
<context>
    <name>PixelRules</name>
    <message>
        <source>smallest hue, radians (the HSI arc-cosine angle)</source>
        <translation>最小色相，弧度（HSI 的反餘弦角）</translation>
    </message>
    <message>
        <source>smallest natural log of a cell&apos;s skin to non-skin likelihood ratio</source>
        <translation>格內膚色對非膚色似然比的自然對數之最小值</translation>
    </message>
    <message>
        <source>smallest ln likelihood ratio of a pixel certainly skin</source>
        <translation>確定為膚色的像素之最小似然比（ln）</translation>
    </message>
    <message>
        <source>smallest ln likelihood ratio of a pixel taken next to skin</source>
        <translation>緊鄰膚色時可被納入的像素之最小似然比（ln）</translation>
    </message>
    <message>
        <source>share of the picture&apos;s pixels below which a region is dropped</source>
        <translation>區域小於圖形像素的此比例即捨去</translation>
    </message>
    <message>
        <source>seed</source>
        <translation>確定門檻</translation>
    </message>
    <message>
        <source>grow</source>
        <translation>延伸門檻</translation>
    </message>
    <message>
        <source>region</source>
        <translation>區域大小</translation>
    </message>
    <message>
        <source>smallest</source>
        <translation>最小區域</translation>
    </message>
    <message>
        <source>skin</source>
        <translation>膚色像素</translation>
    </message>
    <message>
        <source>non-skin</source>
        <translation>非膚色像素</translation>
    </message>
    <message>
        <source>default HSV box</source>
        <translation>預設 HSV 範圍</translation>
    </message>
    <message>
        <source>ln ratio</source>
        <translation>似然比（ln）</translation>
    </message>
    <message>
        <source>threshold</source>
        <translation>門檻</translation>
    </message>
    <message>
        <source>weight of the picture&apos;s own skin colour, learned from its certain pixels</source>
        <translation>圖片自身膚色的權重，由其確定為膚色的像素學得</translation>
    </message>
    <message>
        <source>smallest ln likelihood ratio of a pixel the picture&apos;s own colour learns from</source>
        <translation>供圖片自身膚色學習的像素之最小似然比（ln）</translation>
    </message>
    <message>
        <source>half width in pixels of the square the evidence is averaged over</source>
        <translation>平均證據所用方形的半寬（像素）</translation>
    </message>
    <message>
        <source>recentre</source>
        <translation>自身膚色</translation>
    </message>
    <message>
        <source>strict</source>
        <translation>學習門檻</translation>
    </message>
    <message>
        <source>radius</source>
        <translation>平均半徑</translation>
    </message>
    <message>
        <source>evidence</source>
        <translation>證據</translation>
    </message>
    <message>
        <source>largest hue, radians</source>
        <translation>最大色相，弧度</translation>
    </message>
    <message>
        <source>smallest saturation (max − min) / max</source>
        <translation>最小飽和度 (最大 − 最小) / 最大</translation>
    </message>
    <message>
        <source>largest saturation</source>
        <translation>最大飽和度</translation>
    </message>
    <message>
        <source>smallest value max / 255</source>
        <translation>最小明度 最大 / 255</translation>
    </message>
    <message>
        <source>largest value</source>
        <translation>最大明度</translation>
    </message>
    <message>
        <source>smallest Cr = 0.5 R − 0.419 G − 0.081 B + 128</source>
        <translation>最小 Cr = 0.5 R − 0.419 G − 0.081 B + 128</translation>
    </message>
    <message>
        <source>largest Cr</source>
        <translation>最大 Cr</translation>
    </message>
    <message>
        <source>smallest Cb = −0.169 R − 0.332 G + 0.5 B + 128</source>
        <translation>最小 Cb = −0.169 R − 0.332 G + 0.5 B + 128</translation>
    </message>
    <message>
        <source>largest Cb</source>
        <translation>最大 Cb</translation>
    </message>
    <message>
        <source>red below this is black, the rest white</source>
        <translation>紅色低於此值為黑，其餘為白</translation>
    </message>
    <message>
        <source>a sum of red steps above this is an edge (black)</source>
        <translation>紅色差的總和高於此值為邊緣（黑）</translation>
    </message>
    <message>
        <source>sum</source>
        <translation>總和</translation>
    </message>
    <message>
        <source>step</source>
        <translation>邊緣門檻</translation>
    </message>
</context>
<context>
    <name>RecordingActions</name>
    <message>
        <source>Record video…</source>
        <translation>錄影…</translation>
    </message>
    <message>
        <source>Stop recording</source>
        <translation>停止錄影</translation>
    </message>
</context>
<context>
    <name>RecordingDialog</name>
    <message>
        <source>Record video</source>
        <translation>錄影</translation>
    </message>
    <message>
        <source>With the marks and texts</source>
        <translation>連同標記與文字</translation>
    </message>
    <message>
        <source>File</source>
        <translation>檔案</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>格式</translation>
    </message>
</context>
<context>
    <name>RuleCaptions</name>
    <message>
        <source>Skin colour (HSV)</source>
        <translation>膚色偵測(HSV)</translation>
    </message>
    <message>
        <source>H is an angle: with the smallest above the largest, the range wraps through 0
(red skin lies on both sides of 0).</source>
        <translation>H 是角度：最小大於最大時，範圍跨過 0
（紅色膚色在 0 的兩側）。</translation>
    </message>
    <message>
        <source>Skin colour (CrCb)</source>
        <translation>膚色偵測(CrCb)</translation>
    </message>
    <message>
        <source>Skin (whole picture)</source>
        <translation>膚色偵測(整張圖形)</translation>
    </message>
    <message>
        <source>The learned model over the whole picture (quorvane-cli fit skin):
likely skin grown from certain skin, small regions dropped.</source>
        <translation>以 quorvane-cli fit skin 學得的模型判斷整張圖形：
從確定的膚色延伸到可能的膚色，並捨去過小的區域。</translation>
    </message>
    <message>
        <source>Skin colour (histogram)</source>
        <translation>膚色偵測(直方圖)</translation>
    </message>
    <message>
        <source>Decided by the model learned with quorvane-cli fit histogram;
without a model, by the default HSV box.</source>
        <translation>以 quorvane-cli fit histogram 學得的模型判斷；
沒有模型時，照預設 HSV 範圍判斷。</translation>
    </message>
    <message>
        <source>Black and white</source>
        <translation>黑白</translation>
    </message>
    <message>
        <source>Red below the threshold is black, the rest white.</source>
        <translation>紅色低於門檻為黑，其餘為白。</translation>
    </message>
    <message>
        <source>Edges</source>
        <translation>輪廓</translation>
    </message>
    <message>
        <source>A sum of red differences above the threshold is an edge (black).</source>
        <translation>紅色差的總和高於門檻為邊緣（黑）。</translation>
    </message>
    <message>
        <source>Head detection (ellipse)</source>
        <translation>人臉偵測(橢圓)</translation>
    </message>
    <message>
        <source>H smallest (radians)</source>
        <translation>H 最小（弧度）</translation>
    </message>
    <message>
        <source>H largest (radians)</source>
        <translation>H 最大（弧度）</translation>
    </message>
    <message>
        <source>S smallest</source>
        <translation>S 最小</translation>
    </message>
    <message>
        <source>S largest</source>
        <translation>S 最大</translation>
    </message>
    <message>
        <source>V smallest</source>
        <translation>V 最小</translation>
    </message>
    <message>
        <source>V largest</source>
        <translation>V 最大</translation>
    </message>
    <message>
        <source>Cr smallest</source>
        <translation>Cr 最小</translation>
    </message>
    <message>
        <source>Cr largest</source>
        <translation>Cr 最大</translation>
    </message>
    <message>
        <source>Cb smallest</source>
        <translation>Cb 最小</translation>
    </message>
    <message>
        <source>Cb largest</source>
        <translation>Cb 最大</translation>
    </message>
    <message>
        <source>Red threshold</source>
        <translation>紅色門檻</translation>
    </message>
    <message>
        <source>Likelihood-ratio threshold (ln)</source>
        <translation>似然比門檻（ln）</translation>
    </message>
    <message>
        <source>Certain skin from (ln)</source>
        <translation>確定膚色門檻（ln）</translation>
    </message>
    <message>
        <source>Grows into (ln)</source>
        <translation>延伸門檻（ln）</translation>
    </message>
    <message>
        <source>Smallest region (share)</source>
        <translation>最小區域（比例）</translation>
    </message>
    <message>
        <source>Own colour (weight)</source>
        <translation>自身膚色（權重）</translation>
    </message>
    <message>
        <source>Own colour from (ln)</source>
        <translation>學習門檻（ln）</translation>
    </message>
    <message>
        <source>Average radius (px)</source>
        <translation>平均半徑（像素）</translation>
    </message>
    <message>
        <source>Edge threshold</source>
        <translation>邊緣門檻</translation>
    </message>
</context>
</TS>
