// The calendar time of a moment in the local time zone. Thread-safe.
#pragma once

#include <ctime>

std::tm LocalTimeOf(std::time_t moment);
