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





















































































