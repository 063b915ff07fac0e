#pragma once
// EZAException: the one error the archive component raises for faults of a whole archive
// (and, inside an operation, for faults of one item before they reach OnProcessFileFailure).

#include <stdexcept>
#include <string>
#include <vector>

namespace rw::archive {

class EZAException : public std::runtime_error {
  public:
    // Builds the message from the native code's table text. Each "%s"/"%d" is filled in order
    // from args; placeholders without a value stay as they are. componentName, when not
    // empty, is put in front with ": ".
    EZAException(int nativeError, const std::vector<std::string>& args = {},
                 const std::string& componentName = {});

    int NativeError;
    int ErrorCode;

    static int ErrorCodeFor(int nativeError);
    static std::string FormatMessage(int nativeError, const std::vector<std::string>& args,
                                     const std::string& componentName);
};

// Errors of the platform's file services that propagate as they are (not EZAException).
class EZAFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace rw::archive
