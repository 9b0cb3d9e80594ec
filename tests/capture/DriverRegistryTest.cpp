// The registry's table of camera back ends, and a back end added the way
// docs-add-a-backend.md says: one class and one row.
#include "CaptureFixture.h"

#include <QDialog>
#include <QLabel>

#include <cstring>
#include <set>

namespace {

// The device behind a driver: its frame size outlasts a reconnect, as a real
// camera's does.
struct GreyDevice {
    int width = 160;
    int height = 120;
};

// A whole back end: a camera that sees one grey level, one step brighter with
// every frame grabbed. Only what CaptureDriver requires; the dialogs use the
// interface's defaults (no inputs, no controls, no other sizes).
class GreyCameraDriver final : public CaptureDriver {
public:
    GreyCameraDriver(QString name, bool present, std::shared_ptr<GreyDevice> device)
        : m_name(std::move(name)), m_present(present), m_device(std::move(device)) {}

    QString name() const override { return m_name; }
    bool connect() override { return m_present; }
    VideoFormat videoFormat() const override {
        return rgb24Format(m_device->width, m_device->height);
    }
    bool setVideoFormat(const VideoFormat& format) override {
        if (format.biWidth <= 0 || format.biHeight <= 0) return false;
        m_device->width = format.biWidth;
        m_device->height = format.biHeight;
        return true;
    }
    bool grabFrame(TBitmap& frame) override {
        ++m_level;
        return readyFrame(frame);
    }
    bool readyFrame(TBitmap& frame) override {
        frame = greyFrame(m_device->width, m_device->height, m_level);
        return true;
    }
    bool lost() const override { return false; }

    static TBitmap greyFrame(int width, int height, int level) {
        TBitmap frame(width, height);
        for (int y = 0; y < height; ++y)
            std::memset(frame.row(y), level, frame.stride());
        return frame;
    }

private:
    QString m_name;
    bool m_present;
    std::shared_ptr<GreyDevice> m_device;
    int m_level = 0;
};

// Its row: a grey camera at each of the indices, named for the row. `present`
// false: the driver is made but does not connect, as a device that cannot
// capture video.
CaptureBackEnd greyCameras(const QString& name, const std::set<int>& indices, bool present = true) {
    std::map<int, std::shared_ptr<GreyDevice>> devices;
    for (const int index : indices)
        devices[index] = std::make_shared<GreyDevice>();
    return {name, [name, devices, present](int index) -> std::unique_ptr<CaptureDriver> {
                const auto found = devices.find(index);
                if (found == devices.end()) return nullptr;
                return std::make_unique<GreyCameraDriver>(
                    QStringLiteral("%1 %2").arg(name).arg(index), present, found->second);
            }};
}

using CameraBackEnd = CaptureFixture;

TEST_F(CameraBackEnd, ANewBackEndIsOneClassAndOneRowAndTheWindowRunsOnIt) {
    if (anyVideoDevice()) GTEST_SKIP() << "a camera of this machine would win index 0";
    std::vector<CaptureBackEnd> table = form->drivers().platformBackEnds();
    table.push_back(greyCameras("Grey camera", {3}));
    form->drivers().setBackEnds(table);

    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    EXPECT_EQ(driverIndex, 3);
    EXPECT_EQ(sent.mid(0, 6), (QStringList{"connect 0", "connect 1", "connect 2", "connect 3",
                                           "get 44", "set 44"}));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(hCaptureWnd.window()->geometry().size(), QSize(320, 240));

    tick();
    tick();
    EXPECT_EQ(*form->sourceBitmap, GreyCameraDriver::greyFrame(320, 240, 2));

    // The dialogs stand on the interface's defaults.
    QStringList titles;
    bool noCompression = false;
    dialogs.answerDriverDialog = [&](QDialog& dialog) {
        titles << dialog.windowTitle();
        noCompression |= dialog.findChild<QLabel*>(driverDialogs::kNoCompressionNote) != nullptr;
        return int(QDialog::Accepted);
    };
    form->Btn_SOURCEClick(form->Btn_SOURCE);
    form->Btn_FORMATClick(form->Btn_FORMAT);
    form->Btn_COMPRESSIONClick(form->Btn_COMPRESSION);
    EXPECT_EQ(titles, (QStringList{"Video Source - Grey camera 3", "Video Format - Grey camera 3",
                                   "Video Compression - Grey camera 3"}));
    EXPECT_TRUE(noCompression);
    EXPECT_TRUE(errors.isEmpty());
}

struct RegistryCase {
    const char* name;
    std::vector<CaptureBackEnd> table;
    int index;
    QString connected; // the driver's name; "" = none connects
};

std::vector<RegistryCase> registryCases() {
    const auto first = greyCameras("First", {0, 1});
    const auto second = greyCameras("Second", {1, 2});
    return {
        {"FirstRowWinsAnIndexBothServe", {first, second}, 1, "First 1"},
        {"NextRowServesAnIndexTheFirstLacks", {first, second}, 2, "Second 2"},
        {"ADriverThatDoesNotConnectFallsThrough",
         {greyCameras("Absent", {1}, false), second},
         1,
         "Second 1"},
        {"NoRowServesTheIndex", {first, second}, 5, ""},
        {"AnEmptyTableRefusesEveryIndex", {}, 0, ""},
        {"BelowTheIndices", {greyCameras("Any", {-1})}, -1, ""},
        {"AboveTheIndices", {greyCameras("Any", {10})}, 10, ""},
    };
}

class BackEndTable : public testing::TestWithParam<RegistryCase> {};

TEST_P(BackEndTable, TheFirstRowWhoseDriverConnectsWins) {
    const RegistryCase& c = GetParam();
    DriverRegistry registry;
    registry.setBackEnds(c.table);
    const std::unique_ptr<CaptureDriver> driver = registry.connectDriver(c.index);
    EXPECT_EQ(driver ? driver->name() : QString(), c.connected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BackEndTable, testing::ValuesIn(registryCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
