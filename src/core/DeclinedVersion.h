// The version an installation returned from (after a failed start, or by hand): the release
// check offers it, or an older one, no more; a newer release is offered as ever. The restore
// writes it with its commit, in ExeDir beside the upgrade lock, as a version mark
// (StartWatch.h).
#pragma once

inline constexpr const char* kDeclinedVersionName = ".renew-warden-declined";
