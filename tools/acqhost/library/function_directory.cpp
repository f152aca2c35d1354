/*
 * Calls the library's directory export, walks the table it returns and keeps each entry before the
 * closing one as a Listing that has either a signature or a problem. Walk first collects the
 * listings, then takes the signature from those that repeat an earlier name. FindAddress looks
 * only at listings that still have a signature, so a faulty entry can be reported through Problems
 * but is not handed out.
 */
#include "tools/acqhost/library/function_directory.h"
#include "tools/acqhost/basics/text_escape.h"

#include <algorithm>

namespace pesecom::acqhost {

namespace {

using DirectoryFunction = DirectoryEntry* (*)(int16_t);

constexpr std::string_view kDirectoryExport = "DLLFUNCTIONDIRECTORY";

std::string EntryName(const Listing& listing) {
    std::string name = "entry " + std::to_string(listing.index);
    if (!listing.descriptor.empty()) {
        name += " " + Quoted(listing.descriptor);
    }
    return name;
}

Listing ListingOf(std::size_t index, const DirectoryEntry& entry) {
    Listing listing;
    listing.index = index;
    listing.function = entry.function;
    if (entry.descriptor == nullptr) {
        listing.problem = "has a function address but no descriptor";
        return listing;
    }
    // Copied only after the null test above, as a std::string cannot be made from a null pointer.
    // From here on the later problems can quote the descriptor.
    listing.descriptor = entry.descriptor;
    if (entry.function == nullptr) {
        listing.problem = "has a descriptor but no function address";
        return listing;
    }
    Outcome<Signature> parsed = ParseDescriptor(listing.descriptor);
    if (parsed.Ok()) {
        listing.signature = *parsed;
    } else {
        listing.problem = "is malformed: " + parsed.Reason();
    }
    return listing;
}

// A second entry under a name would leave a host to guess which one is meant.
void MarkRepeatedNames(std::vector<Listing>& listings) {
    for (auto later = listings.begin(); later != listings.end(); ++later) {
        if (!later->signature) {
            continue;
        }
        // Searches only the entries before `later`, so the first one keeps its signature. If
        // entries 2, 5 and 7 share a name, 5 loses its signature before 7 is examined, and both
        // messages point to entry 2.
        const auto first = std::find_if(listings.begin(), later, [&later](const Listing& l) {
            return l.signature && l.signature->name == later->signature->name;
        });
        if (first != later) {
            later->problem = "lists " + later->signature->name + " again (entry " +
                             std::to_string(first->index) + " already does)";
            // Reset last, because the message above still reads the name from the signature.
            later->signature.reset();
        }
    }
}

}  // namespace

FunctionDirectory FunctionDirectory::Walk(const DirectoryEntry* table) {
    FunctionDirectory directory;
    for (std::size_t index = 0;; ++index) {
        // Tested before table[index] is read, so a table that is never closed is read from index 0
        // to 255 and no further. The entries found until then stay listed.
        if (index == kMostEntries) {
            directory.table_problem_ =
                "no entry with two null addresses closes the table "
                "within its first " +
                std::to_string(kMostEntries) + " entries";
            break;
        }
        const DirectoryEntry& entry = table[index];
        // Both addresses must be null to close the table; an entry with just one null goes to
        // ListingOf, which records it as a problem.
        if (entry.descriptor == nullptr && entry.function == nullptr) {
            break;
        }
        directory.listings_.push_back(ListingOf(index, entry));
    }
    MarkRepeatedNames(directory.listings_);
    return directory;
}

std::vector<std::string> FunctionDirectory::Problems() const {
    std::vector<std::string> problems;
    for (const Listing& listing : listings_) {
        if (!listing.problem.empty()) {
            problems.push_back(EntryName(listing) + " " + listing.problem);
        }
    }
    if (!table_problem_.empty()) {
        problems.push_back(table_problem_);
    }
    return problems;
}

Outcome<ListedAddress> FunctionDirectory::FindAddress(const Signature& wanted) const {
    // At most one listing can match, since MarkRepeatedNames left each name a single signature.
    const auto found = std::find_if(
        listings_.begin(), listings_.end(),
        [&wanted](const Listing& l) { return l.signature && l.signature->name == wanted.name; });
    if (found == listings_.end()) {
        return Failure{"the function directory lists no " + wanted.name};
    }
    // The names are equal by now, so a difference lies in the result type or in the number, order
    // or types of the parameters.
    if (*found->signature != wanted) {
        return Failure{wanted.name + " is declared " + Quoted(found->descriptor) + " in entry " +
                       std::to_string(found->index) + ", but acqhost calls it as " +
                       Quoted(DescriptorText(wanted))};
    }
    // Not null: ListingOf gives a signature only to an entry that has a function address.
    return found->function;
}

Outcome<FunctionDirectory> LoadFunctionDirectory(const Module& module, std::string_view library) {
    void* address = module.FindExport(kDirectoryExport);
    if (address == nullptr) {
        return Failure{std::string(library) + " exports no " + std::string(kDirectoryExport) +
                       ": it is not an acquisition library"};
    }
    const auto directory_function = reinterpret_cast<DirectoryFunction>(address);
    const DirectoryEntry* table = directory_function(0);
    // Walk reads the first entry at once, so a null table has to be stopped here.
    if (table == nullptr) {
        return Failure{std::string(kDirectoryExport) + " of " + std::string(library) +
                       " returned no table"};
    }
    return FunctionDirectory::Walk(table);
}

}  // namespace pesecom::acqhost
