#include "core/UpdaterState.h"

TUpdaterState UpdaterState;
