// The camera commands and the frame tick.
#include "app/Unit1.h"

void TForm1::Timer1Timer(QObject*) {}
void TForm1::Btn_PREVIEWClick(QObject*) {}
void TForm1::Btn_STOPClick(QObject*) {}
void TForm1::Btn_SOURCEClick(QObject*) {}
void TForm1::Btn_FORMATClick(QObject*) {}
void TForm1::Btn_COMPRESSIONClick(QObject*) {}
