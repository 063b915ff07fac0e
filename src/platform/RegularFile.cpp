/*
 * Turns the outcome of a read into message text; only a failed read draws on the stored errno.
 */
#include "platform/RegularFile.h"

#include <system_error>

std::string TRegularFileRead::Why(std::size_t limit) const {
    switch (result) {
        case Result::Read:
            return {};
        case Result::Missing:
            return "does not exist";
        case Result::NotRegular:
            return "is not a regular file";
        case Result::TooLarge:
            // Whole KiB, rounded down: a limit of 1536 bytes is given as 1 KiB.
            return "is larger than " + std::to_string(limit / 1024) + " KiB";
        case Result::Failed:
            break;
    }
    return "cannot be read: " + std::generic_category().message(error);
}
