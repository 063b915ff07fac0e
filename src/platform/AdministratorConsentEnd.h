// How pkexec's end reads: whether the program ran, was refused, or no one could be asked.
// Kept apart from the start so the reading can be checked without a polkit authority.
#pragma once

#include <string>

#include "platform/AdministratorConsent.h"

// pkexec's own statuses: 126 when the prompt was dismissed, 127 when the subject is not
// authorised or no one could be asked. The elevated instance never ends with either.
inline constexpr std::int64_t kPkexecDismissed = 126;
inline constexpr std::int64_t kPkexecNotAuthorized = 127;

// `errors` is what pkexec wrote on its standard error. With no agent registered for the
// user, pkexec tries a text agent on the terminal and, with none there either, names the
// agent it could not find or create: the user then needs another way than a prompt.
inline TConsentedEnd ReadPkexecEnd(bool crashed, std::int64_t code, const std::string& errors) {
    TConsentedEnd end;
    end.Crashed = crashed;
    end.Code = code;
    if (crashed) return end;
    end.Refused = code == kPkexecDismissed || code == kPkexecNotAuthorized;
    end.NoOneToAsk = code == kPkexecNotAuthorized &&
                     errors.find("authentication agent") != std::string::npos;
    return end;
}
