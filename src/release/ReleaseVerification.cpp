/*
 * Walks the staged archives in list order and stops at the first fault, so one bad archive fails
 * the whole release. Each archive passes its path check, then its signature, then the match of its
 * signed comment.
 */
#include "release/ReleaseVerification.h"

#include "core/StepOutcome.h"
#include "release/RelativePaths.h"
#include "release/ReleaseManifest.h"
#include "release/ReleaseSignature.h"

StepOutcome VerifyStagedRelease(const std::vector<std::string>& releaseFiles,
                                const std::string& stagingFolder, const std::string& publisherKeys,
                                const std::optional<ReleaseIdentity>& release) {
    for (const std::string& entry : releaseFiles) {
        // Must come before the path is built from entry, so that a rejected name is not opened.
        if (!StaysInside(entry))
            return StepOutcome::Failed("The release file " + Quoted(entry) +
                                       " leads outside the staging folder");
        const SignatureVerdict verdict = VerifyReleaseArchive(
            stagingFolder + NormalisedRelative(entry), entry, publisherKeys);
        if (!verdict.Verified) return StepOutcome::Failed(verdict.Message);
        // Without an identity the signature alone decides.
        if (!release) continue;
        std::string fault =
            ArchiveBindingFault(verdict.TrustedComment, entry, release->AppName, release->Version);
        if (!fault.empty()) return StepOutcome::Failed(std::move(fault));
    }
    return StepOutcome::Done();
}
