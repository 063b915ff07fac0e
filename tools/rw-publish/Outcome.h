// What a step of rw-publish gives back: a value, or the message that tells the publisher
// why there is none. Expected failures travel this way; nothing here throws.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace rw::publish {

// Success, or a failure with its message (without the "rw-publish: " prefix).
struct Outcome {
    bool Ok = true;
    std::string Message;

    static Outcome Success() { return {}; }
    static Outcome Failure(std::string message) { return {false, std::move(message)}; }
};

template <typename T>
struct Result {
    std::optional<T> Value;
    std::string Message;  // why there is no value

    Result(T value) : Value(std::move(value)) {}  // NOLINT: a value converts on return
    Result(Outcome failure) : Message(std::move(failure.Message)) {}  // NOLINT: same
    explicit operator bool() const { return Value.has_value(); }
    T& operator*() { return *Value; }
    const T& operator*() const { return *Value; }
    T* operator->() { return &*Value; }
    const T* operator->() const { return &*Value; }
};

}  // namespace rw::publish
