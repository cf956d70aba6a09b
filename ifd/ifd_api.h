// The service's driver interface, as C names: the platform header declares
// them without C linkage.
#pragma once

extern "C" {
#include <ifdhandler.h>
}
#include <reader.h>

// Marks an entry point the service looks up by name.
#define IFD_EXPORT extern "C" __attribute__((visibility("default")))
