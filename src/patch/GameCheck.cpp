#include "patch/GameCheck.h"

#include "base/Text.h"
#include "patch/BackupSet.h"
#include "patch/GameFolder.h"
#include "patch/Install.h"
#include "patch/InstallSurvey.h"
#include "patch/Manifest.h"
#include "patch/ParallelHash.h"
#include "patch/PayloadFormat.h"
#include "patch/StoreCheck.h"
#include "patch/Texts.h"
#include "platform/Cores.h"
#include "platform/File.h"
#include "platform/GameLock.h"
#include "platform/Path.h"

#include <algorithm>
#include <map>

namespace {

// The variants whose content the report names; others a manifest may carry are
// not the voice-over the player can choose.
constexpr std::pair<const char*, ArchiveState> namedVariants[] = {
    {"full", ArchiveState::full},
    {"actors", ArchiveState::actors},
};

// One archive and its entry in each named variant (null where the variant does
// not name it).
struct Archive {
    const ArchiveFacts* facts = nullptr;
    std::map<ArchiveState, const VpakInfo*> entries;
};

std::vector<Archive> archivesOf(const Manifest& manifest, const std::vector<ArchiveFacts>& facts)
{
    std::vector<Archive> archives;
    for (const auto& [variant, state] : namedVariants) {
        auto listed = manifest.Variants.find(variant);
        if (listed == manifest.Variants.end())
            continue;
        for (const VpakInfo& entry : listed->second) {
            auto known = std::ranges::find_if(
                archives, [&](const Archive& a) { return sameArchiveName(a.facts->name, entry.Name); });
            if (known == archives.end()) {
                archives.push_back({findFacts(facts, entry.Name), {}});
                known = archives.end() - 1;
            }
            known->entries.emplace(state, &entry);
        }
    }
    return archives;
}

// What the install's survey decides of one archive for each variant.
struct Verdicts {
    std::vector<ArchiveState> patched;     // variants whose content it holds
    std::vector<ArchiveState> interrupted; // variants whose stopped install it holds
    bool original = false;
    bool ours = false; // the set's own install wrote it: our voice-over of another release or variant
};

Result<Verdicts> judge(const Store& store, const Survey& survey, const Archive& archive,
                       const Result<std::string>& digest)
{
    Verdicts verdicts;
    for (const auto& [state, entry] : archive.entries) {
        auto verified = verifyArchive(store, survey, *entry, digest);
        if (!verified) {
            // Another mod's, or our own of another release or variant: not this
            // variant's either way.
            const Cause kind = verified.error().cause;
            verdicts.ours = verdicts.ours || kind == Cause::ourVoiceOver;
            if (kind == Cause::anotherMod || kind == Cause::otherVariant || kind == Cause::ourVoiceOver)
                continue;
            return std::unexpected(verified.error());
        }
        switch (verified->state) {
        case Found::original:
            verdicts.original = true;
            break;
        case Found::patched:
            verdicts.patched.push_back(state);
            break;
        case Found::interrupted:
            verdicts.interrupted.push_back(state);
            break;
        case Found::replaced:
            break; // another variant's content: that variant says so
        }
    }
    return verdicts;
}

} // namespace

const char* archiveStateText(ArchiveState state)
{
    switch (state) {
    case ArchiveState::original:
        return stateOriginalText;
    case ArchiveState::full:
        return stateFullText;
    case ArchiveState::actors:
        return stateActorsText;
    case ArchiveState::interrupted:
        return stateInterruptedText;
    case ArchiveState::other:
        return stateOtherText;
    case ArchiveState::ourOther:
        return stateOurOtherText;
    case ArchiveState::missing:
        return stateMissingText;
    }
    return "";
}

Result<GameReport> checkGame(const Store& store, const std::string& exePath)
{
    return catchAll([&]() -> Result<GameReport> {
        auto [manifest, lock, survey] = TRY(openGame(store, exePath));
        // As an install without a backup asked sees it: a set that lies there is kept.
        survey.keepSet = survey.set.has_value();
        survey.facts = archiveFacts(manifest);
        std::vector<Archive> archives = archivesOf(manifest, survey.facts);

        std::vector<std::string> payloads;
        for (const Archive& archive : archives) {
            for (const auto& [state, entry] : archive.entries) {
                std::string name = payloadStoreName(entry->Patch);
                if (std::ranges::find(payloads, name) == payloads.end())
                    payloads.push_back(std::move(name));
            }
        }
        StoreCheckBeside storeCheck(store, std::move(payloads));
        std::vector<std::string> paths;
        std::vector<std::size_t> hashedAt(archives.size(), archives.size());
        for (std::size_t j = 0; j < archives.size(); ++j) {
            std::string path = joinPath(survey.game, archives[j].facts->name);
            if (fileSize(path) == archives[j].facts->size) {
                hashedAt[j] = paths.size();
                paths.push_back(std::move(path));
            }
        }
        std::vector<Result<std::string>> digests = shaFiles(paths, usableCores());
        TRY(storeCheck.result());

        GameReport report;
        std::vector<Verdicts> verdicts(archives.size());
        for (std::size_t j = 0; j < archives.size(); ++j) {
            const ArchiveFacts& facts = *archives[j].facts;
            std::int64_t size = fileSize(joinPath(survey.game, facts.name));
            ArchiveState state = size == -1 ? ArchiveState::missing : ArchiveState::other;
            if (hashedAt[j] < digests.size())
                verdicts[j] = TRY(judge(store, survey, archives[j], digests[hashedAt[j]]));
            report.archives.push_back({facts.name, state});
        }
        // The variant the game holds, from the archives that tell the variants
        // apart; an archive whose content both share (the whole-file one) is
        // named after it, "full" when nothing tells.
        ArchiveState installed = ArchiveState::full;
        for (const Verdicts& v : verdicts) {
            if (!v.original && v.patched.size() + v.interrupted.size() == 1)
                installed = v.patched.empty() ? v.interrupted[0] : v.patched[0];
        }
        for (std::size_t j = 0; j < archives.size(); ++j) {
            const Verdicts& v = verdicts[j];
            ArchiveState& state = report.archives[j].state;
            if (hashedAt[j] >= digests.size())
                continue;
            // A variant that leaves the archive as it was holds the original.
            if (v.original)
                state = ArchiveState::original;
            else if (v.patched.size() == 1)
                state = v.patched[0];
            else if (!v.patched.empty())
                state = std::ranges::find(v.patched, installed) != v.patched.end() ? installed : v.patched[0];
            else if (!v.interrupted.empty())
                state = ArchiveState::interrupted;
            else if (v.ours)
                state = ArchiveState::ourOther;
        }
        // A record that names no archive brings nothing back (the restore refuses
        // it as having nothing to restore): for the player that is no set.
        report.setPresent = survey.set && (!survey.set->Runs.empty() || !survey.set->Full.empty());
        if (report.setPresent)
            report.shortfalls = TRY(restoreShortfalls(store, survey.setDir, *survey.set, survey.game));
        return report;
    });
}

std::vector<std::string> reportLines(const GameReport& report)
{
    std::vector<std::string> lines;
    for (const ArchiveReport& archive : report.archives)
        lines.push_back(archive.name + ": " + archiveStateText(archive.state));
    if (!report.setPresent) {
        lines.push_back(setNoneText);
    } else if (report.shortfalls.empty()) {
        lines.push_back(setRestoresAllText);
    } else {
        std::string named;
        for (const Shortfall& s : report.shortfalls) {
            if (!named.empty())
                named += "; ";
            // An archive the restore would leave as it is: its sentence names it.
            if (s.leftAsIs)
                named += s.reason;
            else
                named += s.name + " (" + (s.reason.empty() ? noBackup(s.name) : s.reason) + ")";
        }
        lines.push_back(fill(setShortText, {named}));
    }
    return lines;
}
