// Temporary definitions of program operations that have not landed yet, so
// that every layer links while the others are being built. Whoever lands
// an operation deletes its entry here in the same commit; the file goes
// once it is empty.
#include <cstdarg>
#include "app/app.h"
#include "controller/controller.h"
#include "ui/ui.h"
#include "platform/physmem.h"
#include "platform/process.h"





































int DispDate(unsigned char, unsigned char) { return 0; }

int DispTime(unsigned char, unsigned char) { return 0; }

void movingline(int, int, unsigned char, unsigned int) {}





uint16_t curch;

const char arr[4]{};

void SetTimerISR(int16_t, int16_t, int16_t) {}

void RestoreTimerISR() {}

void MyTimer() {}





































