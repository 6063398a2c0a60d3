/*
 * Compares the computer's memory with what a complete erase would leave and puts the answer into
 * words. The CheckType functions take the identity from the device record, turn the full write
 * plan into one plan per part and let Checker read and compare the parts in order. Results go into
 * the caller's CheckFindings as each part is finished, so an interrupted check still leaves the
 * parts done so far. FindingLines and CheckVerdict then build their text from those findings
 * alone, without the device.
 */
#include "erase/check.hpp"

#include <algorithm>

#include "erase/memory_reads.hpp"
#include "erase/wording.hpp"
#include "platform/text.hpp"

const char* StateName(PartState state)
{
    switch (state) {
    case PartState::NotChecked: return "not checked";
    case PartState::Cleared: return "cleared";
    case PartState::HoldsData: return "holds data";
    }
    return "?";
}

namespace {

using erase_wording::Listed;

// Sets the order in which parts are checked and listed.
constexpr std::array<CheckPart, kCheckParts> kParts = {CheckPart::Owner, CheckPart::History, CheckPart::Profiles,
                                                       CheckPart::ProfileMemory};

// Profile memory counts as asked for only when the run's factoryNew option was set; the other
// parts always do.
bool Asked(const CheckFindings& f, CheckPart part) { return part != CheckPart::ProfileMemory || f.profileMemoryAsked; }

std::string Hex(const std::vector<std::uint8_t>& bytes) { return platform::HexBytes(bytes.data(), bytes.size()); }

} // namespace

// A part that was not asked for does not make the check incomplete.
bool CheckFindings::Complete() const
{
    for (CheckPart part : kParts)
        if (Asked(*this, part) && (*this)[part] == PartState::NotChecked) return false;
    return true;
}

bool CheckFindings::HoldsData() const
{
    return std::any_of(parts.begin(), parts.end(), [](PartState s) { return s == PartState::HoldsData; });
}

std::vector<std::string> FindingLines(const CheckFindings& findings, const std::string& howToAsk)
{
    std::vector<std::string> lines;
    if (findings.identity) {
        lines.push_back("Identity bytes: " + Hex(findings.identity->bytes));
        if (findings.identity->profilePointers.empty()) {
            lines.push_back("Profile pointers: none in this family's device record");
        } else {
            std::string words;
            for (std::uint16_t w : findings.identity->profilePointers)
                words += (words.empty() ? "" : " ") + std::to_string(w);
            lines.push_back("Profile pointers: " + words);
        }
    }
    for (CheckPart part : kParts) {
        std::string line = PartName(part);
        // Works for names that begin with a lowercase ASCII letter: 'o' is 111, and 111 - 97 + 65
        // gives 79, 'O'.
        line[0] = static_cast<char>(line[0] - 'a' + 'A');
        line += ": ";
        if (!Asked(findings, part)) {
            line += "not checked (" + howToAsk + ")";
        } else {
            line += StateName(findings[part]);
        }
        if (part == CheckPart::Owner && findings.ownerText) line += " (\"" + *findings.ownerText + "\")";
        lines.push_back(line);
    }
    return lines;
}

std::string CheckVerdict(const CheckFindings& findings)
{
    std::vector<std::string> holding;
    for (CheckPart part : kParts)
        if (findings[part] == PartState::HoldsData) holding.emplace_back(PartName(part));
    // One part holding data settles the verdict even if others were not read, whereas "Already
    // cleared." needs every asked part to have been read.
    if (!holding.empty()) {
        std::string text = "Holds data: " + Listed(holding) + ".";
        if (!findings.Complete()) text += " Not every part was read.";
        return text;
    }
    if (!findings.Complete()) return "Not every part was read: no answer on whether it is cleared.";
    return "Already cleared.";
}

// The device record's layout: the identity bytes at 52, 53, 14 and 15 (the
// type 1 record holds only the first two, the bytes at memory 36 and 37),
// the profile pointers in its first five words.
DeviceIdentity Type1Identity(const _DEVICE_DATA& record)
{
    return {{record.bytes()[52], record.bytes()[53]}, {}};
}

DeviceIdentity Type2Identity(const _DEVICE_DATA& record)
{
    const std::uint8_t* b = record.bytes();
    const auto& w = record.profile_ptrs.words;
    // The same order in which Identify stores reply bytes 3 to 6. The first and fourth pointer
    // words are equal after it, both coming from address 406.
    return {{b[52], b[53], b[14], b[15]}, {w[0], w[1], w[2], w[3], w[4]}};
}

DeviceIdentity Type3Identity(const _DEVICE_DATA& record) { return Type2Identity(record); }

namespace {

// A stretch of memory and what an erase leaves in it.
struct Region {
    std::uint32_t address;
    std::vector<std::uint8_t> expected;
};

// A part's regions are compared one after another; `status` is shown while that goes on.
struct PartPlan {
    CheckPart part;
    const wchar_t* status;
    std::vector<Region> regions;
};

// Printable characters of the owner text, up to its first zero byte.
std::string PrintableText(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (std::uint8_t b : bytes) {
        if (b == 0) break;
        // Bytes outside the printable range are skipped, not replaced: 41 01 42 20 00 43 gives
        // "AB", since 01 is dropped, 00 ends the text and the trailing space is trimmed.
        if (b >= 0x20 && b < 0x7F) text += static_cast<char>(b);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Holds references to the context and findings, so it must not outlive them; the CheckType
// functions use it as a temporary within one statement.
class Checker {
public:
    Checker(RunContext& context, CheckFindings& findings, int family)
        : ctx_(context), findings_(findings), shape_(ReadShapeOf(family))
    {
    }

    void Run(const std::vector<PartPlan>& plans)
    {
        // Has to be set before the loop, because Asked reads it to decide whether profile memory
        // is skipped.
        findings_.profileMemoryAsked = ctx_.options().factoryNew;
        for (const PartPlan& plan : plans) {
            if (!Asked(findings_, plan.part)) continue;
            ctx_.StopIfCancelled();
            Check(plan);
        }
        ctx_.reporter.ReportProgress(0);
        ctx_.reporter.ReportStatus(findings_.HoldsData() ? L"Memory Holds Data" : L"Memory Already Cleared");
    }

private:
    // `expected` points into the plan's own region bytes, so the plan must stay alive and
    // unchanged while its pieces are compared.
    struct Piece {
        ReadPiece read;
        const std::uint8_t* expected;
    };

    // Reads a part until it is known to hold data: the rest of it cannot
    // change that answer, and the profile memory takes long to read.
    void Check(const PartPlan& plan)
    {
        ctx_.reporter.ReportStatus(plan.status);
        std::vector<Piece> pieces;
        const std::uint32_t top = ctx_.device.GetMaxAddress();
        for (const Region& region : plan.regions) {
            const MemoryRange range{region.address, static_cast<std::uint32_t>(region.expected.size())};
            // A region may be cut into several pieces; one that starts 40 bytes into its region is
            // compared from expected byte 40 on.
            for (const ReadPiece& read : ReadPieces(range, shape_, top))
                pieces.push_back({read, region.expected.data() + (read.address - region.address)});
        }
        std::int32_t total = 0;
        for (const Piece& p : pieces) total += p.read.readLength;
        ctx_.device.BeginProgress(total);

        std::vector<std::uint8_t> buffer;
        std::vector<std::uint8_t> seen;
        // A part without regions needs no reads and comes out as cleared.
        bool equal = true;
        for (const Piece& p : pieces) {
            const std::uint8_t* got = ReadPieceInto(ctx_.device, p.read, buffer);
            equal = std::equal(p.expected, p.expected + p.read.length, got);
            ctx_.reporter.ReportComparison(p.read.address, p.read.length, equal);
            if (plan.part == CheckPart::Owner) seen.insert(seen.end(), got, got + p.read.length);
            // Leaves before the cancel poll, so a difference that was found is still recorded.
            // After an equal piece, even the last, a cancel throws and the part keeps its earlier
            // state.
            if (!equal) break;
            ctx_.StopIfCancelled();
        }
        // Holds text only from the pieces read, up to and including the first that differed, so it
        // can be just the beginning of the owner's text.
        if (plan.part == CheckPart::Owner) findings_.ownerText = PrintableText(seen);
        findings_[plan.part] = equal ? PartState::Cleared : PartState::HoldsData;
    }

    RunContext& ctx_;
    CheckFindings& findings_;
    ReadShape shape_;
};

// What a complete erase with every option leaves in each part, in the
// check's order; a part's stretches in address order.
std::vector<PartPlan> PartPlans(const WritePlan& plan)
{
    // Indexed by the value of CheckPart, so the texts must follow the enum's numbering.
    static constexpr const wchar_t* kStatus[kCheckParts] = {L"Checking Personal Information", L"Checking History",
                                                            L"Checking Dive Profiles", L"Checking Profile Memory"};
    const std::vector<LeftBytes> leaves = plan.Leaves();
    std::vector<PartPlan> plans;
    for (CheckPart part : kParts) {
        PartPlan p{part, kStatus[static_cast<std::size_t>(part)], {}};
        for (const LeftBytes& left : leaves)
            if (left.part == part) p.regions.push_back({left.address, left.bytes});
        plans.push_back(std::move(p));
    }
    return plans;
}

} // namespace

void CheckType1(RunContext& context, CheckFindings& findings)
{
    // The record of a type 1 computer is filled only on request.
    context.reporter.ReportStatus(L"Reading Device Data");
    context.device.ReadDeviceData();
    findings.identity = Type1Identity(context.device.DeviceData());
    // The comparison is against the full plan whatever the run's options; they only decide whether
    // profile memory is looked at.
    Checker(context, findings, 1).Run(PartPlans(FullWritePlan(1)));
}

void CheckType2(RunContext& context, CheckFindings& findings)
{
    // Relies on the record that Identify filled while connecting, so the device must be connected
    // first.
    findings.identity = Type2Identity(context.device.DeviceData());
    Checker(context, findings, 2).Run(PartPlans(FullWritePlan(2)));
}

void CheckType3(RunContext& context, CheckFindings& findings)
{
    findings.identity = Type3Identity(context.device.DeviceData());
    Checker(context, findings, 3).Run(PartPlans(FullWritePlan(3)));
}
