/*
 * Converts through localtime_r, which fills the caller's own struct.
 */
#include "platform/LocalTime.h"

std::tm LocalTimeOf(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}
