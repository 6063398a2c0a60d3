#include "erase/restore.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "comm/errors.hpp"
#include "erase/erase_type1.hpp"
#include "erase/erase_type2.hpp"
#include "erase/erase_type3.hpp"
#include "erase/fixed_data.hpp"
#include "erase/memory_reads.hpp"
#include "erase/wording.hpp"
#include "platform/text.hpp"

const char* RangeStateName(RangeState state)
{
    switch (state) {
    case RangeState::NotRead: return "not read";
    case RangeState::AsErased: return "as the erase left it";
    case RangeState::PartlyBack: return "partly back";
    case RangeState::Back: return "back";
    case RangeState::Changed: return "changed since the erase";
    }
    return "?";
}

const char* RefusalName(RestoreRefusal refusal)
{
    switch (refusal) {
    case RestoreRefusal::None: return "none";
    case RestoreRefusal::BadBackup: return "backup refused";
    case RestoreRefusal::OtherComputer: return "other computer";
    case RestoreRefusal::ComputerChanged: return "computer changed";
    }
    return "?";
}

// False for an empty list of ranges, because all_of over nothing would be true: a run that ended
// before the backup was laid out must not count as restored.
bool RestoreFindings::AllBack() const
{
    return refusal == RestoreRefusal::None && !ranges.empty() &&
           std::all_of(ranges.begin(), ranges.end(), [](const RestoredRange& r) { return r.back; });
}

bool RestoreFindings::WroteAny() const
{
    return std::any_of(ranges.begin(), ranges.end(), [](const RestoredRange& r) { return r.written; });
}

namespace {

using erase_wording::Listed;

std::string Addresses(const MemoryRange& range)
{
    if (range.length == 1) return "address " + std::to_string(range.address);
    // End() is one past the last byte, so 20 bytes at 100 read as addresses 100 to 119.
    return "addresses " + std::to_string(range.address) + " to " + std::to_string(range.End() - 1);
}

std::string Capitalised(std::string text)
{
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) { return platform::HexBytes(bytes.data(), bytes.size()); }

} // namespace

std::string RangeName(const RestoredRange& range)
{
    return std::string(PartName(range.part)) + " (" + Addresses(range.range) + ")";
}

std::vector<std::string> RestoreLines(const RestoreFindings& findings)
{
    std::vector<std::string> lines;
    if (findings.identity) lines.push_back("Identity bytes: " + Hex(findings.identity->bytes));
    for (const RestoredRange& r : findings.ranges) {
        if (r.found == RangeState::NotRead && !r.written) continue; // the verdict names it
        std::string line = Capitalised(RangeName(r)) + ": ";
        if (r.found == RangeState::Back && !r.written) {
            line += r.back ? "back already" : "back already; not back now";
            lines.push_back(line);
            continue;
        }
        line += RangeStateName(r.found);
        if (r.found == RangeState::Changed && r.firstChanged) line += " (first at address " + std::to_string(*r.firstChanged) + ")";
        line += r.back ? "; now back" : "; not back";
        lines.push_back(line);
    }
    return lines;
}

// howToForce lands inside a sentence, so it has to be a clause without a full stop. Only the
// ComputerChanged refusal quotes it, since that is the one refusal the force flag lifts; a bad
// backup or another computer is refused either way.
std::string RestoreVerdict(const RestoreFindings& findings, const std::string& howToForce)
{
    switch (findings.refusal) {
    case RestoreRefusal::None: break;
    case RestoreRefusal::ComputerChanged: return findings.refusalText + " Nothing was written; " + howToForce + ".";
    case RestoreRefusal::BadBackup:
    case RestoreRefusal::OtherComputer: return findings.refusalText + " Nothing was written.";
    }
    if (findings.AllBack()) {
        std::string text = "Every range of the backup is back.";
        if (findings.forced) text += " What had changed since the erase was written over, as asked.";
        return text;
    }
    std::vector<std::string> back, notBack;
    for (const RestoredRange& r : findings.ranges) (r.back ? back : notBack).push_back(RangeName(r));
    std::string text;
    if (!findings.WroteAny()) text = "Nothing was written. ";
    if (!back.empty()) text += "Back: " + Listed(back) + ". ";
    if (!notBack.empty()) text += "Not back: " + Listed(notBack) + ". ";
    return text + "Running the same restore again finishes it; what is back is left alone.";
}

namespace {

using erase_data::ResetCommand;

// The pauses a family's erase keeps around the writes of a part: before a
// write, and between a write and its read-back.
struct Pacing {
    int beforeWriteMs = 0;
    int beforeReadBackMs = 0;
};

enum class EndReset {
    Never,        // the erase sends no reset command
    WithProfiles, // only when it cleared the profiles, after a pause
    Always,       // always; after a pause when it cleared the profiles
};

// How a family's erase paces its writes and ends, which the restore keeps;
// how its device reads and writes is the family's MemoryAccess.
struct ErasePacing {
    std::array<Pacing, kErasePartCount> pacing;
    // After each step, for the computer to settle; the erase makes none
    // after its last step when it clears the profiles (the placeholder dive,
    // or the profile block that the reset's own pause follows).
    int stepPauseMs;
    EndReset reset;
    int resetPauseMs;
};

const ErasePacing* PacingOf(int family)
{
    static const ErasePacing kType1{{}, erase_type1::kStepPauseMs, EndReset::Never, 0};
    static const ErasePacing kType2{{Pacing{}, Pacing{}, Pacing{}, Pacing{0, erase_type2::kFillReadBackPauseMs}},
                                    erase_type2::kStepPauseMs,
                                    EndReset::WithProfiles,
                                    erase_type2::kResetPauseMs};
    static const ErasePacing kType3{{Pacing{0, erase_type3::kBlockReadBackPauseMs},
                                     Pacing{0, erase_type3::kBlockReadBackPauseMs},
                                     Pacing{0, erase_type3::kFillReadBackPauseMs},
                                     Pacing{erase_type3::kFillBlockPauseMs, erase_type3::kFillReadBackPauseMs}},
                                    erase_type3::kStepPauseMs,
                                    EndReset::Always,
                                    erase_type3::kResetPauseMs};
    switch (family) {
    case 1: return &kType1;
    case 2: return &kType2;
    case 3: return &kType3;
    default: return nullptr;
    }
}

bool Inside(const MemoryRange& inner, const std::vector<MemoryRange>& outer)
{
    return std::any_of(outer.begin(), outer.end(), [&](const MemoryRange& o) {
        return inner.address >= o.address && inner.End() <= o.End();
    });
}

} // namespace

std::string BackupRefusal(const MemoryBackup& backup)
{
    if (backup.family < 1 || backup.family > 3)
        return "The backup is of device type " + std::to_string(backup.family) + ", which has no erase.";
    const std::string family = "type " + std::to_string(backup.family);
    if (backup.modelCode != MemoryAccessOf(backup.family)->model)
        return "The backup says a " + family + " computer with model code " + std::to_string(backup.modelCode) +
               ", which no " + family + " computer has.";
    const std::size_t identity = backup.family == 1 ? 2 : 4;
    if (backup.identity.size() != identity)
        return "The backup's identity has " + std::to_string(backup.identity.size()) + " bytes; a " + family +
               " computer's has " + std::to_string(identity) + ".";
    if (backup.ranges.empty()) return "The backup holds nothing to put back.";
    const std::vector<MemoryRange> mayWrite = EraseMayWrite(backup.family);
    std::uint32_t end = 0;
    for (const SavedRange& saved : backup.ranges) {
        const MemoryRange range = saved.Range();
        if (range.length == 0) return "The backup holds an empty range at address " + std::to_string(range.address) + ".";
        if (range.address < end)
            return "The backup's range at address " + std::to_string(range.address) +
                   " is out of order or overlaps the one before it.";
        // Checked in 64 bits: a range near the top of the address space must not wrap into a small one.
        if (std::uint64_t{range.address} + range.length > 0xFFFFFFFFull || !Inside(range, mayWrite))
            return "The backup holds " + Addresses(range) + ", outside what an erase of a " + family +
                   " computer writes.";
        end = range.End();
    }
    return {};
}

namespace {

const wchar_t* WritingStatus(ErasePart part)
{
    switch (part) {
    case ErasePart::Owner: return L"Restoring Personal Information";
    case ErasePart::History: return L"Restoring History";
    case ErasePart::Profiles: return L"Restoring Dive Profiles";
    case ErasePart::ProfileMemory: return L"Restoring Profile Memory";
    }
    return L"Restoring Memory";
}

const wchar_t* MismatchMessage(ErasePart part)
{
    switch (part) {
    case ErasePart::Owner: return L"Error Restoring Personal Data";
    case ErasePart::History: return L"Error Restoring History Data";
    case ErasePart::Profiles: return L"Error Restoring Profile Data";
    case ErasePart::ProfileMemory: return L"Error Restoring Profile Memory";
    }
    return L"Error Restoring Memory";
}

// The erase's steps, each ended by its rest: the writes of one block, and
// the profile memory's fill with the top block that closes it.
int StepOf(Block block)
{
    return block == Block::TopBlock ? static_cast<int>(Block::Fill) : static_cast<int>(block);
}

// A stretch written with one write command and read back with one read.
struct Piece {
    std::uint32_t address;
    std::int32_t length;
};

// Pieces of at most `longest` bytes and, where the stretch allows, at least
// `shortest`: a short rest takes bytes from the piece before it.
std::vector<Piece> PiecesOf(const MemoryRange& range, std::int32_t longest, std::int32_t shortest)
{
    std::vector<Piece> pieces;
    const auto most = static_cast<std::uint32_t>(longest);
    const auto least = static_cast<std::uint32_t>(shortest);
    std::uint32_t offset = 0;
    while (offset < range.length) {
        const std::uint32_t left = range.length - offset;
        std::uint32_t length = std::min(left, most);
        // Cutting at the maximum would leave a rest below the minimum, so this piece gives some
        // up: 130 bytes with limits 120 and 16 become 114 and 16, not 120 and 10. A stretch that
        // is below the minimum as a whole still comes out as one short piece.
        if (left > most && left - most < least) length = left - least;
        pieces.push_back({range.address + offset, static_cast<std::int32_t>(length)});
        offset += length;
    }
    return pieces;
}

// Stretches written together: each part's stretch on its own, unless it is
// shorter than the family's shortest write; then it joins the stretch it
// touches (the next, else the one before), whose bytes it writes again as
// the backup holds them.
struct Segment {
    MemoryRange range;
    std::vector<ErasePart> parts;
};

class Restorer {
public:
    Restorer(RunContext& context, const MemoryBackup& backup, bool force, RestoreFindings& findings)
        : ctx_(context), device_(context.device), backup_(backup), force_(force), findings_(findings)
    {
    }

    void Run()
    {
        findings_ = RestoreFindings{};
        if (const std::string refusal = BackupRefusal(backup_); !refusal.empty())
            return Refuse(RestoreRefusal::BadBackup, refusal, L"Backup Refused");
        access_ = MemoryAccessOf(backup_.family);
        pacing_ = PacingOf(backup_.family);
        Lay();
        if (!refusal_.empty()) return Refuse(RestoreRefusal::BadBackup, refusal_, L"Backup Refused");

        const MemoryAccess* connected = MemoryAccessOfModel(device_.GetModel());
        if (connected != access_ || device_.GetModel() != backup_.modelCode) {
            const std::string what = connected ? "a type " + std::to_string(connected->family) + " computer"
                                               : "a computer of model code " + std::to_string(device_.GetModel());
            return Refuse(RestoreRefusal::OtherComputer,
                          "This is " + what + ", not the computer the backup was taken from (type " +
                              std::to_string(backup_.family) + ", model code " + std::to_string(backup_.modelCode) + ").",
                          L"Not the Computer of the Backup");
        }
        // What connecting read is as good as read now: nothing was written since.
        const oAPI::MemorySeen& seen = device_.SeenOnConnect();
        if (seen.address <= held_.size() && seen.bytes.size() <= held_.size() - seen.address) {
            std::copy(seen.bytes.begin(), seen.bytes.end(), held_.begin() + seen.address);
            std::fill(known_.begin() + seen.address, known_.begin() + seen.address + seen.bytes.size(), true);
        }
        findings_.identity = Identity();
        if (findings_.identity->bytes != backup_.identity)
            return Refuse(RestoreRefusal::OtherComputer,
                          "This is not the computer the backup was taken from: its identity bytes are " +
                              Hex(findings_.identity->bytes) + ", the backup's " + Hex(backup_.identity) + ".",
                          L"Not the Computer of the Backup");

        if (!ReadWhatIsThere()) return;
        WriteWhatIsNotBack();
        End();
    }

private:
    // ---- the backup laid over the memory ----

    // Every address of the backup with the byte the backup holds, the byte
    // the erase left (where it decided it), and which part it belongs to:
    // the part of the erase's last write there.
    void Lay()
    {
        const WritePlan plan = WritePlanFor(backup_.family, backup_.options);
        const std::uint32_t size = FullWritePlan(backup_.family).MemorySize();
        want_.assign(size, 0);
        inBackup_.assign(size, false);
        erased_.assign(size, -1);
        held_.assign(size, 0);
        known_.assign(size, false);
        acknowledged_.assign(size, false);
        mayWrite_.assign(size, false);
        step_.assign(size, -1);
        for (const MemoryRange& r : EraseMayWrite(backup_.family))
            std::fill(mayWrite_.begin() + r.address, mayWrite_.begin() + r.End(), true);
        for (const LeftBytes& left : plan.Leaves())
            for (std::size_t i = 0; i < left.bytes.size(); ++i) erased_[left.address + i] = left.bytes[i];
        anyErase_.assign(size, -1);
        anyErasePart_.assign(size, ErasePart::Owner);
        for (const LeftBytes& left : FullWritePlan(backup_.family).Leaves())
            for (std::size_t i = 0; i < left.bytes.size(); ++i) {
                anyErase_[left.address + i] = left.bytes[i];
                anyErasePart_[left.address + i] = left.part;
            }

        for (const SavedRange& saved : backup_.ranges) {
            std::copy(saved.bytes.begin(), saved.bytes.end(), want_.begin() + saved.address);
            std::fill(inBackup_.begin() + saved.address, inBackup_.begin() + saved.Range().End(), true);
            for (std::uint32_t a = saved.address; a < saved.Range().End(); ++a) {
                ErasePart part = saved.part;
                for (const PlannedWrite& w : plan.Writes())
                    if (a >= w.address && a < w.Range().End()) {
                        part = w.Part();
                        step_[a] = StepOf(w.block);
                    }
                std::vector<RestoredRange>& ranges = findings_.ranges;
                if (!ranges.empty() && ranges.back().part == part && ranges.back().range.End() == a)
                    ++ranges.back().range.length;
                else {
                    RestoredRange range;
                    range.part = part;
                    range.range = {a, 1};
                    ranges.push_back(range);
                }
            }
        }
        LaySegments();
    }

    void LaySegments()
    {
        // Runs of touching stretches, each stretch a segment of its own.
        std::vector<std::vector<Segment>> runs;
        for (const RestoredRange& r : findings_.ranges) {
            if (runs.empty() || runs.back().back().range.End() != r.range.address) runs.emplace_back();
            runs.back().push_back({r.range, {r.part}});
        }
        for (std::vector<Segment>& run : runs) {
            if (!access_->shortWrites) JoinShort(run);
            for (const Segment& s : run) {
                if (s.range.length < static_cast<std::uint32_t>(access_->shape.shortest) && !access_->shortWrites) {
                    refusal_ = "The backup holds " + Addresses(s.range) + " alone, fewer bytes than a type " +
                               std::to_string(access_->family) + " computer writes at once (" +
                               std::to_string(access_->shape.shortest) + ").";
                    return;
                }
                segments_.push_back(s);
            }
        }
    }

    void JoinShort(std::vector<Segment>& run) const
    {
        const auto shortest = static_cast<std::uint32_t>(access_->shape.shortest);
        for (std::size_t i = 0; i < run.size() && run.size() > 1;) {
            if (run[i].range.length >= shortest) {
                ++i;
                continue;
            }
            const std::size_t into = i + 1 < run.size() ? i : i - 1; // joins run[into] and run[into + 1]
            Segment& first = run[into];
            const Segment& second = run[into + 1];
            first.range.length += second.range.length;
            first.parts.insert(first.parts.end(), second.parts.begin(), second.parts.end());
            run.erase(run.begin() + static_cast<std::ptrdiff_t>(into + 1));
            i = into;
        }
    }

    // ---- reading ----

    // Reads with one command and holds all it brings as the computer holds it now.
    void ReadAndHold(const ReadPiece& read)
    {
        const std::uint8_t* got = ReadPieceInto(device_, read, buffer_);
        const std::uint8_t* from = got - (read.address - read.readAt);
        const std::uint32_t end = read.readAt + static_cast<std::uint32_t>(read.readLength);
        std::copy(from, from + read.readLength, held_.begin() + read.readAt);
        std::fill(known_.begin() + read.readAt, known_.begin() + end, true);
        for (RestoredRange& r : findings_.ranges)
            if (r.range.address < end && read.readAt < r.range.End()) UpdateBack(r);
    }

    // The read-back of a written piece, widened as the family reads a short one.
    const std::uint8_t* ReadBack(const Piece& p)
    {
        const MemoryRange range{p.address, static_cast<std::uint32_t>(p.length)};
        const ReadPiece read = ReadPieces(range, access_->shape, device_.GetMaxAddress()).front();
        ReadAndHold(read);
        return held_.data() + p.address;
    }

    std::int32_t ReadLength(const Piece& p) const { return std::max(p.length, access_->shape.shortest); }

    // Reads every stretch, each byte once and with the fewest reads (what
    // connecting read is held already), and tells each stretch's state;
    // false when the restore was refused.
    bool ReadWhatIsThere()
    {
        std::vector<MemoryRange> wanted;
        for (const RestoredRange& r : findings_.ranges)
            for (std::uint32_t a = r.range.address; a < r.range.End(); ++a) {
                if (known_[a]) continue;
                if (!wanted.empty() && wanted.back().End() == a)
                    ++wanted.back().length;
                else
                    wanted.push_back({a, 1});
            }
        const std::vector<ReadPiece> reads = LeastReads(wanted, *access_, device_.GetMaxAddress());
        std::int32_t total = 0;
        for (const ReadPiece& read : reads) total += read.readLength;
        ctx_.reporter.ReportStatus(L"Comparing Memory with the Backup");
        device_.BeginProgress(total);
        std::size_t told = 0; // the stretches before this one are told
        const auto tellRead = [&](bool all) {
            // In address order, each stretch once all of it is read; one
            // that changed as soon as a byte of it shows it, since the rest
            // cannot make it fit to be written over.
            for (; told < findings_.ranges.size(); ++told) {
                RestoredRange& r = findings_.ranges[told];
                const bool read = std::all_of(known_.begin() + r.range.address, known_.begin() + r.range.End(),
                                              [](bool k) { return k; });
                if (!read && !all && (force_ || !FirstChanged(r.range.address, r.range.End()))) return true;
                Classify(r);
                if (r.found == RangeState::Changed) {
                    findings_.forced = force_;
                    if (!force_) {
                        Refuse(RestoreRefusal::ComputerChanged, ChangedText(r), L"Memory Changed Since the Erase");
                        return false;
                    }
                }
            }
            return true;
        };
        if (!tellRead(false)) return false;
        for (const ReadPiece& read : reads) {
            ctx_.StopIfCancelled();
            ReadAndHold(read);
            if (!tellRead(false)) return false;
        }
        if (!tellRead(true)) return false;
        ctx_.StopIfCancelled();
        ctx_.reporter.ReportProgress(0);
        return true;
    }

    // A byte counts as changed when it is neither what the backup holds nor what the erase left.
    // With 0x12 in the backup and 0xFF left by the erase, a held 0x12 or 0xFF passes and 0x34 does
    // not. Where erased_ is -1, a difference from the backup is enough. Unread bytes are passed
    // over.
    std::optional<std::uint32_t> FirstChanged(std::uint32_t from, std::uint32_t to) const
    {
        for (std::uint32_t a = from; a < to; ++a)
            if (known_[a] && held_[a] != want_[a] && erased_[a] != held_[a]) return a;
        return std::nullopt;
    }

    // What a changed stretch tells, as far as it was read: only that it
    // differs from what the erase left and from the backup, unless every
    // byte that differs is what an erase of other parts leaves there.
    std::string ChangedText(const RestoredRange& r) const
    {
        const std::string text =
            Capitalised(RangeName(r)) + " changed since the erase: the range differs from what the erase left there";
        const std::string first =
            " (first at address " + std::to_string(r.firstChanged.value_or(r.range.address)) + ")";
        std::vector<std::string> parts;
        bool allLeftByAnErase = true;
        for (std::uint32_t a = r.range.address; a < r.range.End() && allLeftByAnErase; ++a) {
            if (!known_[a] || held_[a] == want_[a] || erased_[a] == held_[a]) continue;
            allLeftByAnErase = anyErase_[a] == held_[a];
            const std::string part = PartName(anyErasePart_[a]);
            if (allLeftByAnErase && std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(part);
        }
        if (allLeftByAnErase && !parts.empty())
            return text + first + " and holds what an erase of the " + Listed(parts) +
                   " leaves, so the computer was erased again since, that time with the " + Listed(parts) +
                   ". The backup taken before that erase is the one to restore.";
        return text + " and from the backup" + first +
               ", so the computer has written there since (a dive logged, say), and restoring the backup would lose "
               "what it wrote.";
    }

    // Runs once for a range, before the first write, so found keeps telling what the restore met,
    // while back follows the writes.
    void Classify(RestoredRange& r) const
    {
        const std::uint32_t from = r.range.address, to = r.range.End();
        if (!std::all_of(known_.begin() + from, known_.begin() + to, [](bool k) { return k; })) {
            // Read only up to what changed.
            r.firstChanged = FirstChanged(from, to);
            r.found = r.firstChanged ? RangeState::Changed : RangeState::NotRead;
            UpdateBack(r);
            return;
        }
        r.firstChanged = FirstChanged(from, to);
        bool erasedAny = false, backAny = false;
        // Say the backup holds 01 FF and the erase left FF FF. Held FF FF gives AsErased: the
        // second byte matches the backup, but the erase left it that way, so it is no sign of a
        // restore. Held 01 FF gives Back.
        for (std::uint32_t a = from; a < to; ++a) {
            if (held_[a] == want_[a]) {
                // A byte the erase left as the backup holds it tells nothing.
                if (erased_[a] >= 0 && erased_[a] != want_[a]) backAny = true;
            } else {
                erasedAny = true;
            }
        }
        // Changed is tested first because a changed byte has also set erasedAny.
        r.found = r.firstChanged ? RangeState::Changed
                  : !erasedAny   ? RangeState::Back
                  : backAny      ? RangeState::PartlyBack
                                 : RangeState::AsErased;
        UpdateBack(r);
    }

    // A byte is back when it was last read holding the backup's byte, or
    // when a write of it that the computer acknowledged has not been read
    // back since.
    bool ByteBack(std::uint32_t a) const { return known_[a] ? held_[a] == want_[a] : acknowledged_[a]; }

    void UpdateBack(RestoredRange& r) const
    {
        bool back = true;
        for (std::uint32_t a = r.range.address; a < r.range.End() && back; ++a) back = ByteBack(a);
        r.back = back;
    }

    // ---- writing ----

    bool PieceIsBack(const Piece& p) const
    {
        for (std::uint32_t a = p.address; a < p.address + static_cast<std::uint32_t>(p.length); ++a)
            if (!known_[a] || held_[a] != want_[a]) return false;
        return true;
    }

    void WriteWhatIsNotBack()
    {
        // The erase rests after each of its steps but the last, when that
        // one clears the profiles: so does the restore after each run of
        // stretches of one step that it writes.
        std::vector<std::size_t> written;
        for (std::size_t i = 0; i < segments_.size(); ++i)
            if (!PiecesToWrite(segments_[i]).empty()) written.push_back(i);
        const bool restAfterLast = !ErasesPart(backup_.options, ErasePart::Profiles);

        const wchar_t* shown = nullptr;
        for (std::size_t w = 0; w < written.size(); ++w) {
            const Segment& s = segments_[written[w]];
            const std::vector<Piece> pieces = PiecesToWrite(s);
            if (pieces.empty()) continue; // found back by a read-back since

            Pacing pacing;
            for (ErasePart part : s.parts) {
                const Pacing& p = pacing_->pacing[static_cast<std::size_t>(part)];
                pacing.beforeWriteMs = std::max(pacing.beforeWriteMs, p.beforeWriteMs);
                pacing.beforeReadBackMs = std::max(pacing.beforeReadBackMs, p.beforeReadBackMs);
            }
            const wchar_t* status = WritingStatus(s.parts.front());
            if (status != shown) ctx_.reporter.ReportStatus(status);
            shown = status;
            std::int32_t total = 0;
            for (const Piece& p : pieces) total += p.length + ReadLength(p);
            device_.BeginProgress(total);
            for (const Piece& p : pieces) {
                ctx_.StopIfCancelled();
                WritePiece(p, pacing, s.parts.front());
            }
            const bool last = w + 1 == written.size();
            if (last ? restAfterLast : StepsOf(segments_[written[w + 1]]) != StepsOf(s)) ctx_.Sleep(pacing_->stepPauseMs);
            ctx_.reporter.ReportProgress(0);
        }
    }

    // The erase's steps that last wrote the stretch's bytes.
    std::vector<int> StepsOf(const Segment& s) const
    {
        std::vector<int> steps;
        for (std::uint32_t a = s.range.address; a < s.range.End(); ++a)
            if (std::find(steps.begin(), steps.end(), step_[a]) == steps.end()) steps.push_back(step_[a]);
        std::sort(steps.begin(), steps.end());
        return steps;
    }

    std::vector<Piece> PiecesToWrite(const Segment& s) const
    {
        std::vector<Piece> pieces;
        for (const Piece& p : PiecesOf(s.range, access_->shape.longest, access_->shape.shortest))
            if (!PieceIsBack(p)) pieces.push_back(p);
        return pieces;
    }

    void WritePiece(const Piece& p, const Pacing& pacing, ErasePart part)
    {
        const std::uint32_t end = p.address + static_cast<std::uint32_t>(p.length);
        // However the pieces were cut, nothing goes outside the backup and what an erase may write.
        for (std::uint32_t a = p.address; a < end; ++a)
            if (!inBackup_[a] || !mayWrite_[a])
                throw oAPI::CriticalError(L"Restore Refused: Address Outside the Backup", oAPI::Code::Critical);

        if (pacing.beforeWriteMs) ctx_.Sleep(pacing.beforeWriteMs);
        WriteOnce(p);
        if (pacing.beforeReadBackMs) ctx_.Sleep(pacing.beforeReadBackMs);
        const std::uint8_t* got = ReadBack(p);
        const bool equal = std::equal(got, got + p.length, want_.begin() + p.address);
        ctx_.reporter.ReportComparison(p.address, p.length, equal);
        if (!equal) ctx_.reporter.AddError(MismatchMessage(part));
        for (RestoredRange& r : findings_.ranges)
            if (r.range.address < end && p.address < r.range.End()) UpdateBack(r);
    }

    // Writes the piece and tells, whatever happens, what went out: a write
    // the computer acknowledged holds the backup's bytes until read back; a
    // write frame that went out without an answer leaves the computer
    // holding either; a write that never got its frame out changed nothing.
    void WriteOnce(const Piece& p)
    {
        const std::uint32_t end = p.address + static_cast<std::uint32_t>(p.length);
        const std::uint8_t* data = want_.data() + p.address;
        const auto wrote = [&](bool acknowledged) {
            std::fill(known_.begin() + p.address, known_.begin() + end, false);
            std::fill(acknowledged_.begin() + p.address, acknowledged_.begin() + end, acknowledged);
            for (RestoredRange& r : findings_.ranges)
                if (r.range.address < end && p.address < r.range.End()) {
                    r.written = true;
                    UpdateBack(r);
                }
        };
        if (ctx_.sent) ctx_.sent->Start();
        try {
            device_.Write(p.address, p.length, data, true);
        } catch (...) {
            // Without a record of the line, or a frame to look for, it may have gone out.
            const std::vector<std::uint8_t> frame = device_.WriteFrame(p.address, p.length, data);
            const bool out = !ctx_.sent || frame.empty() || ctx_.sent->WentOut(frame);
            if (ctx_.sent) ctx_.sent->Stop();
            if (out) wrote(false);
            throw;
        }
        if (ctx_.sent) ctx_.sent->Stop();
        wrote(true);
    }

    // ---- the end, as the erase ends ----

    void End()
    {
        const bool profiles = std::any_of(findings_.ranges.begin(), findings_.ranges.end(), [](const RestoredRange& r) {
            return r.part == ErasePart::Profiles || r.part == ErasePart::ProfileMemory;
        });
        if (pacing_->reset == EndReset::Always || (pacing_->reset == EndReset::WithProfiles && profiles)) {
            if (profiles) {
                ctx_.reporter.ReportStatus(L"Performing Final Reset");
                device_.BeginProgress(0);
                ctx_.Sleep(pacing_->resetPauseMs);
            }
            erase_data::ScratchBuffer scratch{};
            try {
                device_.Transfer(static_cast<std::int32_t>(ResetCommand.size()), ResetCommand.data(), 0, scratch.data());
                findings_.resetSent = true;
            } catch (const w_std::runtime_error&) {
                // The computer restarts whether or not it could say so.
            }
            ctx_.reporter.ReportProgress(100);
        }
        ctx_.reporter.ReportStatus(findings_.AllBack() ? L"Memory Restored Successfully" : L"Error Restoring Memory");
    }

    // ---- the rest ----

    DeviceIdentity Identity()
    {
        const MemoryRange at = access_->identity;
        if (!at.length) return Type2Identity(device_.DeviceData()); // types 2 and 3 alike
        // Kept in memory (type 1), where the connection probe reads it;
        // where it did not, it is read now.
        if (!std::all_of(known_.begin() + at.address, known_.begin() + at.End(), [](bool k) { return k; })) {
            ctx_.reporter.ReportStatus(L"Reading Device Data");
            const auto length = static_cast<std::int32_t>(at.length);
            device_.BeginProgress(length);
            ReadAndHold({at.address, length, at.address, length});
            ctx_.StopIfCancelled();
        }
        return {std::vector<std::uint8_t>(held_.begin() + at.address, held_.begin() + at.End()), {}};
    }

    // Records the refusal and shows it but stops nothing by itself: the caller has to return right
    // after.
    void Refuse(RestoreRefusal refusal, const std::string& text, const wchar_t* status)
    {
        findings_.refusal = refusal;
        findings_.refusalText = text;
        ctx_.reporter.ReportProgress(0);
        ctx_.reporter.ReportStatus(status);
    }

    RunContext& ctx_;
    oAPI::Device& device_;
    const MemoryBackup& backup_;
    bool force_;
    RestoreFindings& findings_;
    const MemoryAccess* access_ = nullptr;
    const ErasePacing* pacing_ = nullptr;
    std::string refusal_;
    std::vector<Segment> segments_;
    // By address over the family's memory.
    std::vector<std::uint8_t> want_;  // what the backup holds
    std::vector<bool> inBackup_;
    std::vector<int> erased_;         // what the erase left; -1 where it did not decide
    std::vector<int> anyErase_;       // what an erase with every part leaves; -1 where it does not decide
    std::vector<ErasePart> anyErasePart_; // and the part that decides it
    std::vector<std::uint8_t> held_;  // what the computer held when last read
    std::vector<bool> known_;         // held_ is known: read, and not written since
    std::vector<bool> acknowledged_;  // written since it was read, and the computer acknowledged the write
    std::vector<bool> mayWrite_;      // what an erase of the family may write
    std::vector<int> step_;           // the erase's step that last writes there; -1 where it does not
    std::vector<std::uint8_t> buffer_;
};

} // namespace

// findings is filled in place, so when an exception ends the run early, the caller still has what
// was found and written up to then.
void RestoreMemory(RunContext& context, const MemoryBackup& backup, bool force, RestoreFindings& findings)
{
    Restorer(context, backup, force, findings).Run();
}
