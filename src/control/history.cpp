/*
 * Keeps the history store: it turns records to and from JSON lines, saves the images they name
 * under their own SHA-256, and answers what a slot holds or who last wrote it. append_record is
 * the one writer; under a lock it loads the records, adds one, writes the images, then the
 * records, and last removes images that no record names. Readers take load_history's result and
 * pass it to slot_content, last_download or history_listing, which walk it from the back because
 * the newest record stands last. Failures come back as text for the caller to show, with an empty
 * string for success.
 */
#include "history.hpp"

#include "../platform/files.hpp"

#include <nettle/sha2.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace control {

namespace {

// Both names are relative to the folder that history_folder gives; changing either one cuts a run
// off from the records or images already stored.
constexpr const char* HISTORY_FILE = "history";
constexpr const char* IMAGE_FOLDER = "images";
// Far above RECORD_LIMIT records; a larger file is none of ours.
constexpr std::uint64_t HISTORY_LIMIT = 1u << 20;
// Bounds both the "size" a record may state and the image file that stored_image reads, so the two
// have to change together.
constexpr std::uint64_t IMAGE_LIMIT = 32768;
// Another run holds the store for milliseconds; one that holds it longer
// is stopped, and this run goes on unrecorded rather than wait for it.
constexpr int HISTORY_PATIENCE_MS = 5000;

// The inverse of content_of: unknown becomes an empty string, which content_of reads back as
// unknown, so a record survives writing and reading with its contents equal.
std::string content_text(const SlotContent& content) {
    switch (content.kind) {
    case SlotContent::empty:
        return "empty";
    case SlotContent::image:
        return content.hash;
    case SlotContent::unknown:
        break;
    }
    return "";
}

// Upper-case digits are refused, because image_hash writes lower case and hashes are compared as
// text. A text that passes holds no slash or dot, so it can be used as a plain file name in the
// images folder.
bool is_hash(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// A text that is neither "empty" nor a hash becomes unknown instead of an error, so a record with
// an odd "before" or "after" is still kept.
SlotContent content_of(std::string_view text) {
    if (text == "empty") return {SlotContent::empty, {}};
    if (is_hash(text)) return {SlotContent::image, std::string(text)};
    return {};
}

// The touchpad a record is about: an emulated one by its device file (one
// without a file is new in every run, so no record is about it), a real one
// by the link that reached it.
bool same_touchpad(const Record& record, const std::string& link, const std::string& device) {
    // The two kinds are never matched with each other. For an emulator the link is not compared
    // beyond its beginning: the same device file is the same touchpad, however the link was
    // spelled.
    bool emulated = link.starts_with("emulator");
    if (emulated != record.link.starts_with("emulator")) return false;
    if (emulated) return !device.empty() && record.device == device;
    return record.link == link;
}

// The slot has to hold exactly the image that was sent. A download that ended with the slot
// unknown or empty, or holding another image, does not count, and neither does a backup, which
// only reads.
bool wrote_slot(const Record& record) {
    return record.kind != "backup" && record.after.kind == SlotContent::image &&
           record.after.hash == record.image;
}

bool make_folder(const std::string& path, std::string& error) {
    // A folder that already exists is a success, so append_record can call this for each parent on
    // every run. New folders are open to their owner alone.
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    error = "cannot make " + path + ": " + std::strerror(errno);
    return false;
}

std::string short_hash(const std::string& hash) {
    return hash.substr(0, 12);
}

// For display only; records keep UTC. In a zone one hour ahead, "2026-12-25T13:45:02Z" is shown as
// "2026-12-25 14:45:02". A time that does not parse is shown as it stands.
std::string local_time(const std::string& utc) {
    std::tm parts{};
    if (::strptime(utc.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts) == nullptr) return utc;
    // timegm reads the parts as UTC; mktime would take them for local time and shift the result by
    // the zone's offset.
    std::time_t when = ::timegm(&parts);
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr) return utc;
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// For people, unlike content_text: the hash is cut to 12 digits and unknown is spelled out, so
// this text must not go into the store.
std::string content_words(const SlotContent& content) {
    switch (content.kind) {
    case SlotContent::empty:
        return "empty";
    case SlotContent::image:
        return short_hash(content.hash);
    case SlotContent::unknown:
        break;
    }
    return "unknown";
}

} // namespace

std::string image_hash(std::span<const std::uint8_t> bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), bytes.data());
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : digest) {
        // The high half of the byte comes first: 0xA3 gives "a3". The 32 bytes of the digest thus
        // give the 64 digits that is_hash asks for.
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0xF];
    }
    return text;
}

std::vector<Record> parse_history(std::string_view text, std::vector<std::size_t>* passed_over) {
    std::vector<Record> records;
    std::size_t start = 0;
    std::size_t number = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline is still read; start then lands beyond the end of the text
        // and the loop stops.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Blank lines are counted as well, so that the numbers in a warning agree with those an
        // editor shows.
        ++number;
        const auto pass_over = [&] {
            if (passed_over != nullptr && line.find_first_not_of(" \t\r") != std::string_view::npos)
                passed_over->push_back(number);
        };
        // With false as the last argument a syntax error throws nothing: it gives a discarded
        // value, which is no object and is passed over below.
        nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        if (!object.is_object()) {
            pass_over();
            continue;
        }
        // A missing key and a value of the wrong type both give an empty string. The check below
        // refuses that for time, kind, link and image, while device and source may be empty.
        const auto text_of = [&object](const char* key) {
            auto found = object.find(key);
            return found != object.end() && found->is_string() ? found->get<std::string>()
                                                               : std::string();
        };
        // Refuses negative numbers, fractions and anything above the limit, so the narrowing casts
        // below cannot change a value: a status of 256 makes the line no record instead of
        // becoming 0.
        const auto number_of = [&object](const char* key, std::uint64_t limit) {
            auto found = object.find(key);
            return found != object.end() && found->is_number_unsigned() &&
                           found->get<std::uint64_t>() <= limit
                       ? std::optional<std::uint64_t>(found->get<std::uint64_t>())
                       : std::nullopt;
        };
        Record record;
        record.time = text_of("time");
        record.kind = text_of("kind");
        record.link = text_of("link");
        record.device = text_of("device");
        record.source = text_of("source");
        record.image = text_of("image");
        std::optional<std::uint64_t> slot = number_of("slot", 2);
        std::optional<std::uint64_t> size = number_of("size", IMAGE_LIMIT);
        std::optional<std::uint64_t> status = number_of("status", 255);
        if (record.time.empty() || record.kind.empty() || record.link.empty() ||
            !is_hash(record.image) || !slot || *slot == 0 || !size || !status) {
            pass_over();
            continue;
        }
        record.slot = static_cast<std::uint8_t>(*slot);
        record.image_size = static_cast<std::size_t>(*size);
        record.status = static_cast<std::uint8_t>(*status);
        // Without a boolean "verified" the record is kept and counts as not verified.
        auto verified = object.find("verified");
        record.verified =
            verified != object.end() && verified->is_boolean() && verified->get<bool>();
        record.before = content_of(text_of("before"));
        record.after = content_of(text_of("after"));
        records.push_back(std::move(record));
    }
    return records;
}

// Each object is dumped without indentation, and JSON escapes a newline inside a string, so one
// record stays one line, as parse_history expects.
std::string format_history(std::span<const Record> records) {
    std::string text;
    for (const Record& record : records) {
        nlohmann::json object = {
            {"time", record.time},
            {"kind", record.kind},
            {"link", record.link},
            {"device", record.device},
            {"slot", record.slot},
            {"source", record.source},
            {"image", record.image},
            {"size", record.image_size},
            {"verified", record.verified},
            {"before", content_text(record.before)},
            {"after", content_text(record.after)},
            {"status", record.status},
        };
        // A path that is no UTF-8 is kept byte for byte, escaped.
        text += object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    return text;
}

std::string history_folder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative path is ignored and the next variable tried: the store would otherwise move with
    // the working directory.
    if (state != nullptr && state[0] == '/') return std::string(state) + "/tkldr";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/tkldr";
    return {};
}

std::vector<Record> load_history(const std::string& folder, std::string& warning) {
    if (folder.empty()) return {};
    std::string path = folder + "/" + HISTORY_FILE;
    platform::FileRead read = platform::read_bounded_file(path, HISTORY_LIMIT);
    // No file yet is the normal state before the first record, so it gives an empty history
    // without a warning.
    if (read.status == platform::FileRead::missing) return {};
    if (read.status != platform::FileRead::ok) {
        warning = "the history " + path + " cannot be read: " + read.error;
        return {};
    }
    std::vector<std::size_t> passed_over;
    std::vector<Record> records = parse_history(
        std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()),
        &passed_over);
    if (!passed_over.empty()) {
        std::string lines;
        for (std::size_t i = 0; i < passed_over.size() && i < 5; ++i)
            lines += (i == 0 ? "" : ", ") + std::to_string(passed_over[i]);
        if (passed_over.size() > 5) lines += ", ...";
        warning = "the history " + path +
                  (passed_over.size() == 1 ? " has a line that is no record (line "
                                           : " has lines that are no record (lines ") +
                  lines + "): mend or remove " + (passed_over.size() == 1 ? "it" : "them");
    }
    // The good records are returned even beside a warning. A caller that would rewrite the file
    // has to look at the warning first, as append_record does.
    return records;
}

// Only looks, and makes nothing: append_record creates the folders later.
std::string history_problem(const std::string& folder) {
    if (folder.empty()) return "neither XDG_STATE_HOME nor HOME names a folder";
    std::size_t slash = folder.rfind('/');
    // $XDG_STATE_HOME itself may not exist yet; it is made as a folder of the user's.
    std::string state = folder.substr(0, slash);
    struct stat status;
    if (::stat(state.c_str(), &status) != 0 && errno == ENOENT) return {};
    if (::stat(folder.c_str(), &status) != 0) {
        // The folder itself is missing but its parent exists, so what counts is whether a new
        // entry can be made in the parent.
        if (errno != ENOENT) return folder + ": " + std::strerror(errno);
        if (::access(state.c_str(), W_OK | X_OK) != 0)
            return state + " cannot be written: " + std::strerror(errno);
        return {};
    }
    if (!S_ISDIR(status.st_mode)) return folder + " is no folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return folder + " cannot be written: " + std::strerror(errno);
    return {};
}

// The order of the steps guards the store. If the run stops after the images are written, the old
// records still stand with all their images; if it stops after the records are written, only
// unneeded images are left, and a later append removes them.
std::string append_record(const std::string& folder, const Record& record,
                          std::span<const std::vector<std::uint8_t>* const> images,
                          const Record* replacing) {
    if (folder.empty()) return "neither XDG_STATE_HOME nor HOME names a folder for the history";
    std::string error;
    // The parents as mkdir -p makes them.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1))
        if (!make_folder(folder.substr(0, slash), error)) return error;
    // Made after the parents, since the loop above stops at the last slash and leaves out the
    // folder itself.
    std::string images_folder = folder + "/" + IMAGE_FOLDER;
    if (!make_folder(folder, error) || !make_folder(images_folder, error)) return error;
    // Runs at once take turns from the read of the records to the removal
    // of the images: else one run's record, or an image that it names but
    // the other's records do not, is lost.
    platform::HeldLock turn;
    if (!turn.take(folder, HISTORY_PATIENCE_MS, error)) return error;

    std::string warning;
    std::vector<Record> records = load_history(folder, warning);
    // Any warning ends the append. Writing back only the records that could be parsed would erase
    // the unreadable lines for good.
    if (!warning.empty()) return warning;
    // Another run's record may have come after the one this replaces.
    if (replacing != nullptr)
        if (auto found = std::find(records.rbegin(), records.rend(), *replacing);
            found != records.rend())
            records.erase(std::next(found).base());
    // The final form goes to the end even when another run's record came in between. For the erase
    // above, base() of a reverse iterator points one element past its own, hence the next(): for a
    // match at index 1 of 3, found.base() is index 2 and next(found).base() is index 1. Without a
    // match the record is simply added.
    records.push_back(record);
    // Counted after the replacement, so replacing a record in a full store drops no old one. With
    // 101 records the first, the oldest, goes.
    if (records.size() > RECORD_LIMIT)
        records.erase(records.begin(),
                      records.begin() + static_cast<std::ptrdiff_t>(records.size() - RECORD_LIMIT));

    // The images first: a record never names an image that is not there.
    for (const std::vector<std::uint8_t>* image : images) {
        // The file name comes from the bytes themselves, so an image that several records share is
        // stored once.
        const std::string hash = image_hash(*image);
        std::string path = images_folder + "/" + hash;
        // One that is there but damaged is written again: an undo would
        // find no image in it.
        if (stored_image(folder, hash)) continue;
        if (!platform::write_file_atomically(path, *image, error))
            return "cannot write " + path + ": " + error;
    }
    std::string text = format_history(records);
    std::string path = folder + "/" + HISTORY_FILE;
    // The whole file is replaced in one step; load_history, which takes no lock, therefore has no
    // half-written file to meet.
    if (!platform::write_file_atomically(
            path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
            error))
        return "cannot write " + path + ": " + error;

    // The images that no record names any more.
    std::set<std::string> named;
    for (const Record& kept : records) {
        // An image stays while any record names it in any of the three places: the one in "before"
        // is what an undo needs. The empty hashes of unknown and empty slots go in too, but they
        // match no file, as only names that pass is_hash are looked at.
        named.insert(kept.image);
        named.insert(kept.before.hash);
        named.insert(kept.after.hash);
    }
    if (DIR* listing = ::opendir(images_folder.c_str())) {
        // Names are gathered first and removed after the listing is closed, so the folder does not
        // change while it is being read.
        std::vector<std::string> unnamed;
        while (const dirent* entry = ::readdir(listing))
            if (is_hash(entry->d_name) && !named.contains(entry->d_name))
                unnamed.push_back(entry->d_name);
        ::closedir(listing);
        // A file that cannot be removed is no error: the record is already kept, and the next
        // append finds the image unnamed again.
        for (const std::string& name : unnamed) ::unlink((images_folder + "/" + name).c_str());
    }
    return {};
}

std::optional<std::vector<std::uint8_t>> stored_image(const std::string& folder,
                                                      const std::string& hash, std::string* why) {
    std::string reason = "is no longer in the history";
    // Captures reason by reference, so each return through it gives the text set just before, or
    // the first one when nothing was set.
    const auto none = [&]() -> std::optional<std::vector<std::uint8_t>> {
        if (why != nullptr) *why = reason;
        return std::nullopt;
    };
    // The hash becomes part of a path below, so anything but 64 hex digits stops here, including
    // the empty hash of an unknown or empty slot.
    if (folder.empty() || !is_hash(hash)) return none();
    const std::string path = folder + "/" + IMAGE_FOLDER + "/" + hash;
    platform::FileRead read = platform::read_bounded_file(path, IMAGE_LIMIT);
    if (read.status == platform::FileRead::missing) return none();
    if (read.status != platform::FileRead::ok) {
        reason = "cannot be read from the history: " + path + ": " + read.error;
        return none();
    }
    // A damaged image is none.
    if (image_hash(read.bytes) != hash) {
        reason = "is damaged in the history: " + path + " holds other bytes";
        return none();
    }
    // Reached only when the bytes hash to their own name, so a caller need not check the image
    // again.
    return read.bytes;
}

// Backups count here too, since reading a slot also tells what it holds. The newest match decides
// even if its content is unknown: after an interrupted write, an older record would no longer be
// true. No match gives unknown.
SlotContent slot_content(std::span<const Record> records, const std::string& link,
                         const std::string& device, std::uint8_t slot) {
    for (auto record = records.rbegin(); record != records.rend(); ++record)
        if (record->slot == slot && same_touchpad(*record, link, device)) return record->after;
    return {};
}

// The pointer leads into the caller's records and is valid only while they stay in place; adding
// to or erasing from that vector can leave it dangling.
const Record* last_download(std::span<const Record> records, const std::string& link,
                            const std::string& device, std::uint8_t slot) {
    for (auto record = records.rbegin(); record != records.rend(); ++record)
        if (record->slot == slot && same_touchpad(*record, link, device) && wrote_slot(*record))
            return &*record;
    return nullptr;
}

std::string history_listing(std::span<const Record> records) {
    std::string text;
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        std::string where = record->device.empty() ? record->link : record->device;
        std::string state;
        // A backup is sorted out first, since wrote_slot is false for it and the later branches
        // speak of writing.
        if (record->kind == "backup")
            state = record->after.kind == SlotContent::empty ? "slot empty" : "read";
        else if (wrote_slot(*record))
            state = record->verified ? "verified" : "not verified";
        else if (record->after == record->before)
            state = "nothing written";
        else
            state = "partly written";
        text += local_time(record->time) + "  " + record->kind + "  slot " +
                std::to_string(record->slot) + " of " + where + "  " +
                (record->source.empty() ? "-" : record->source) + "  " +
                std::to_string(record->image_size) + " bytes " + short_hash(record->image) + "  " +
                state;
        // A backup leaves the slot as it was, so only the other kinds say what was there before.
        if (record->kind != "backup") text += "  before " + content_words(record->before);
        text += "\n";
    }
    return text;
}

} // namespace control
