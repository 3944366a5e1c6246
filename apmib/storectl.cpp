// storectl: the technician's tool for the configuration store: show, get, set and remove items,
// create a store of defaults, and request a settings reload the way the web interface does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "apmib/store_file.hpp"
#include "apmib/value_rules.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace {

using apmib::Item;
using apmib::Problem;
using apmib::slice;

constexpr int kExitDone = 0;
constexpr int kExitStore = 1;  // the store could not be read or written
constexpr int kExitUsage = 2;  // bad command line; nothing was touched

// The item list is built from apmib::kItems at run time, so the help follows the table, while the
// usage text above it is fixed and has to be kept in step with the commands by hand.
void printHelp() {
    std::printf(
        "usage: storectl [--root DIR] COMMAND ...   storectl --help | -h | --version\n"
        "The store is ROOT/etc/apmib.store, ROOT being --root DIR or else $BOARD_ROOT (a simulated board's\n"
        "directory). defaults creates a store only under a root named so (--root / is the board's own\n"
        "filesystem), never under the PC's own /etc by mistake.\n"
        "  show                    every item as ID NAME VALUE; items the store lacks are marked\n"
        "  get ITEM                one item's value, as the store file writes it\n"
        "  set [--force] ITEM VALUE  change one item and commit it (adds it back if it was removed); a\n"
        "                          value that means nothing to the programs (port_enable 5, hour 99 in a\n"
        "                          week key, an alive interval of 0) is refused unless --force is given\n"
        "  remove ITEM             drop one item from the store and commit\n"
        "  defaults [--force]      create a store of default settings; --force replaces an existing one\n"
        "  reload                  commit, then ask lanpowerd to reload ($BOARD_ROOT/tmp/poe_reinit)\n"
        "ITEM is an id, a field name, or for a group of four a field name with its schedule record or\n"
        "port 0..3, as two words or one: 16101, port_enable, sched_start 0, port_alive_ip[2].\n"
        "A list VALUE is one word with commas, a text VALUE one word (quote it for the shell).\n"
        "Examples:\n"
        "  storectl set port_enable 1,0,2,0\n"
        "  storectl set port_alive_ip 2 127.0.0.2\n"
        "  storectl set sched_start 0 10800,11800,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
        "  storectl set port_desc 1 \"Camera hall\"\n"
        "Items:\n");
    for (int slot = 0; slot < apmib::kItemCount; ++slot) {
        const Item& item = apmib::kItems[slot];
        if (item.index > 0) continue;  // one line per group
        // A group's id is its first item's; K counts schedule records, P ports.
        const char* index = item.kind == apmib::ValueKind::U8x16 || item.kind == apmib::ValueKind::U16x16 ? "K" : "P";
        char name[32];
        char ids[16];
        // A negative index marks a single item, shown with its plain id. A group is shown as base
        // id plus letter: port_alive_ip appears as 16134+P, so port 2 is id 16134 + 2 = 16136.
        if (item.index < 0) {
            std::snprintf(name, sizeof name, "%s", item.field);
            std::snprintf(ids, sizeof ids, "%d", item.id);
        } else {
            std::snprintf(name, sizeof name, "%s %s", item.field, index);
            std::snprintf(ids, sizeof ids, "%d+%s", item.id, index);
        }
        std::printf("  %-9s %-20s %s\n", ids, name, apmib::valueHint(item.kind, true));
        // A null result means there is no rule to print for this item, so its second line is left
        // out.
        if (const char* allowed = apmib::allowedValues(item)) std::printf("  %-9s allowed: %s\n", "", allowed);
    }
    std::printf("Exit status: 0 done, 1 the store could not be read or written, 2 bad command line or a value\n"
                "refused (nothing was changed).\n");
}

// The format must contain exactly one %s, which detail fills. Returning kExitUsage lets a command
// end with "return usageError(...)"; callers that return a pointer or an index drop the status and
// report the failure in their own way.
int usageError(const char* format, const char* detail) {
    std::fprintf(stderr, "storectl: ");
    std::fprintf(stderr, format, detail);
    std::fprintf(stderr, " (storectl --help shows the forms)\n");
    return kExitUsage;
}

// How the board root was given, for the messages about a missing store.
enum class RootFrom : uint8_t { Nothing, Environment, Option };
// Set once by takeRoot before a command runs, then read by storeError for its hint and by defaults
// to decide whether it may create a store.
RootFrom g_root_from = RootFrom::Nothing;

// The board root hint is added when the store file does not exist. Other failures, such as a
// truncated file, print the reason alone, since the root was evidently the right one.
int storeError(const Problem& why) {
    // A store that is not there is most often a board root that is not the one meant.
    if (::access(apmib::storePath().c_str(), F_OK) != 0) {
        // An empty root stands for the filesystem root and is printed as "/" so that the message
        // does not show a gap.
        const char* root = paths::root();
        if (g_root_from == RootFrom::Nothing)
            std::fprintf(stderr,
                         "storectl: %s (BOARD_ROOT is not set: set it to the board's directory or give --root DIR)\n",
                         why.text);
        else
            std::fprintf(stderr,
                         "storectl: %s (the board root is %s from %s; storectl defaults creates a store there)\n",
                         why.text, root[0] != '\0' ? root : "/",
                         g_root_from == RootFrom::Option ? "--root" : "BOARD_ROOT");
        return kExitStore;
    }
    std::fprintf(stderr, "storectl: %s\n", why.text);
    return kExitStore;
}

// The limit of nine digits keeps the id sum in resolveItem within int, since 999999999 fits. A
// longer number is not taken as an id: resolveItem goes on to look it up as a field name and
// reports it as unknown.
bool allDigits(std::string_view text) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Accepts a single character, so "2" gives 2, while "4", "02" and the empty string give -1.
int parseIndex(std::string_view text) {
    return text.size() == 1 && text[0] >= '0' && text[0] <= '3' ? text[0] - '0' : -1;
}

// Resolves the item named by args[at..]: an id, a field, "field N" or "field[N]". Advances at
// past the words used; nullptr (with a message) when they name no item.
const Item* resolveItem(int argc, char** argv, int& at) {
    // argv[1] is the command's own name here, because main moves the arguments before it calls a
    // command.
    if (at >= argc) {
        usageError("%s needs an item", argv[1]);
        return nullptr;
    }
    std::string_view word = argv[at];
    if (allDigits(word)) {
        int id = 0;
        // Builds the id digit by digit: for 16101 it passes through 1, 16, 161, 1610 and 16101.
        // allDigits has already ruled out signs, other characters and overflow.
        for (char c : word) id = id * 10 + (c - '0');
        const Item* item = apmib::findItem(id);
        if (item == nullptr) usageError("no item has the id %s", argv[at]);
        ++at;
        return item;
    }
    std::string_view field = word;
    int index = -1;
    std::size_t bracket = word.find('[');
    // For port_alive_ip[2] the field becomes port_alive_ip and rest becomes "2]". Asking for
    // exactly two characters refuses "[]", "[12]" and anything written after the closing bracket.
    if (bracket != std::string_view::npos) {
        field = slice(word, 0, bracket);
        std::string_view rest = slice(word, bracket + 1);
        if (rest.size() != 2 || rest[1] != ']' || parseIndex(slice(rest, 0, 1)) < 0) {
            usageError("\"%s\" needs an index 0..3 in brackets, like port_alive_ip[2]", argv[at]);
            return nullptr;
        }
        index = parseIndex(slice(rest, 0, 1));
    }
    // The name is checked before the index, so a misspelt field is reported as unknown rather than
    // as lacking an index.
    if (!apmib::fieldExists(field)) {
        usageError("no item is called \"%s\"", argv[at]);
        return nullptr;
    }
    ++at;
    // The next word is read as the index when the field is a group and the brackets gave none.
    // With port_alive_ip[2] the next word is left alone and stays available as the value for set.
    if (apmib::fieldIsIndexed(field) && index < 0) {
        const char* what = slice(field, 0, 6) == "sched_" ? "schedule record" : "port";
        if (at >= argc) {
            std::fprintf(stderr, "storectl: %s needs its %s, 0..3, after the name (storectl --help shows the forms)\n",
                         argv[at - 1], what);
            return nullptr;
        }
        if (parseIndex(argv[at]) < 0) {
            std::fprintf(stderr, "storectl: %s takes a %s 0..3, not \"%s\" (storectl --help shows the forms)\n",
                         argv[at - 1], what, argv[at]);
            return nullptr;
        }
        // Using up the index word leaves at on the value for set, or at argc for get and remove
        // when nothing is left over.
        index = parseIndex(argv[at++]);
    } else if (!apmib::fieldIsIndexed(field) && index >= 0) {
        usageError("%s is a single item and takes no index", argv[at - 1]);
        return nullptr;
    }
    // At this point index is -1 for a single item and 0..3 for a member of a group, the same
    // convention as the index field in the item table.
    return apmib::findField(field, index);
}

void printItemLine(const Item& item, const apmib::StoreImage& image) {
    int slot = apmib::itemSlot(item.id);
    char name[32];
    apmib::itemName(item, name, sizeof name);
    char value[apmib::kMaxValueText];
    // The present flag decides, not the bytes: an item holding zeros is printed as its value, and
    // one the store lacks is printed as missing.
    if (image.present[slot])
        apmib::formatValue(item, image.value[slot], value, sizeof value);
    else
        std::snprintf(value, sizeof value, "(missing)");
    std::printf("%d %s %s\n", item.id, name, value);
}

// Loads the store once and prints the items in table order from that one image, so the lines
// belong to the same state of the store. Missing items are marked in the output and do not change
// the exit status.
int show(int argc, char** argv) {
    if (argc > 2) return usageError("show takes no arguments after \"%s\"", argv[1]);
    apmib::Session session;
    Problem why;
    if (!session.load(why)) return storeError(why);
    for (const Item& item : apmib::kItems) printItemLine(item, session.image());
    return kExitDone;
}

// The item is resolved before the store is loaded, so a wrong command line gives status 2 even
// where there is no store.
int get(int argc, char** argv) {
    int at = 2;
    const Item* item = resolveItem(argc, argv, at);
    if (item == nullptr) return kExitUsage;
    if (at != argc) return usageError("get takes one item; \"%s\" is left over", argv[at]);
    apmib::Session session;
    Problem why;
    if (!session.load(why)) return storeError(why);
    uint8_t bytes[apmib::kMaxItemSize];
    char name[32];
    apmib::itemName(*item, name, sizeof name);
    // A failed get means that the item is absent. It is reported on stderr with status 1, so that
    // a script does not take an empty output for a value.
    if (!session.get(item->id, bytes)) {
        std::fprintf(stderr, "storectl: item %d %s is not in the store\n", item->id, name);
        return kExitStore;
    }
    char value[apmib::kMaxValueText];
    apmib::formatValue(*item, bytes, value, sizeof value);
    std::printf("%s\n", value);
    return kExitDone;
}

// The checks run from the cheapest to the last: item, number of words, syntax, meaning, and then
// the store. Each refusal with status 2 comes before the session is loaded, which is what lets the
// help promise that nothing was changed.
int set(int argc, char** argv) {
    // --force comes right after set, so that a text value may be any word.
    const bool force = argc > 2 && std::strcmp(argv[2], "--force") == 0;
    int at = force ? 3 : 2;
    const Item* item = resolveItem(argc, argv, at);
    if (item == nullptr) return kExitUsage;
    // resolveItem has moved at past the item, so the message takes the item's first word from its
    // fixed place, 3 after --force and 2 without it.
    if (at >= argc) return usageError("set %s needs a value", argv[force ? 3 : 2]);
    // Exactly one word may remain. A list typed with spaces, such as 1 0 2 0, ends up here, and
    // the message reminds the user of commas and quotes.
    if (at + 1 != argc) {
        if (std::strcmp(argv[at + 1], "--force") == 0)
            return usageError("%s goes right after set: storectl set --force ITEM VALUE", argv[at + 1]);
        return usageError("set takes one value word; \"%s\" is one too many (lists use commas, texts quotes)",
                          argv[at + 1]);
    }
    uint8_t bytes[apmib::kMaxItemSize] = {};
    Problem why;
    // Turns the word into the item's stored bytes. --force does not get past this step: a value of
    // the wrong form or out of the type's range has no bytes to store.
    if (!apmib::parseInputValue(*item, argv[at], bytes, why)) {
        std::fprintf(stderr, "storectl: %s\n", why.text);
        return kExitUsage;
    }
    // A technician may store a value that means nothing on purpose, to play a fault found in the field.
    if (!apmib::checkMeaning(*item, bytes, why)) {
        if (!force) {
            std::fprintf(stderr, "storectl: %s; nothing was stored (set --force stores it anyway)\n", why.text);
            return kExitUsage;
        }
        std::fprintf(stderr, "storectl: %s; stored anyway (--force)\n", why.text);
    }
    apmib::Session session;
    if (!session.load(why)) return storeError(why);
    session.set(item->id, bytes, true);
    // The value replaced is the one the commit found under the store lock: another process may
    // have committed this item since it was loaded.
    apmib::StoreImage replaced;
    if (!session.commit(why, &replaced)) return storeError(why);
    // The text stays "(missing)" if the commit found no such item, so setting a removed
    // port_enable prints "(missing) -> 0,1,0,1".
    char before[apmib::kMaxValueText] = "(missing)";
    const int slot = apmib::itemSlot(item->id);
    if (replaced.present[slot]) apmib::formatValue(*item, replaced.value[slot], before, sizeof before);
    char after[apmib::kMaxValueText];
    // Formatted from the parsed bytes instead of repeating the argument, so that both sides of the
    // arrow are written in the same form.
    apmib::formatValue(*item, bytes, after, sizeof after);
    char name[32];
    apmib::itemName(*item, name, sizeof name);
    std::printf("%d %s: %s -> %s\n", item->id, name, before, after);
    return kExitDone;
}

int remove(int argc, char** argv) {
    int at = 2;
    const Item* item = resolveItem(argc, argv, at);
    if (item == nullptr) return kExitUsage;
    if (at != argc) return usageError("remove takes one item; \"%s\" is left over", argv[at]);
    apmib::Session session;
    Problem why;
    if (!session.load(why)) return storeError(why);
    char name[32];
    apmib::itemName(*item, name, sizeof name);
    // Returns false if the loaded store lacks the item. That ends with status 1 and without a
    // commit, so removing the same item twice reports an error the second time.
    if (!session.remove(item->id)) {
        std::fprintf(stderr, "storectl: item %d %s is not in the store\n", item->id, name);
        return kExitStore;
    }
    if (!session.commit(why)) return storeError(why);
    std::printf("%d %s removed\n", item->id, name);
    return kExitDone;
}

// This command loads no session, because it writes a whole new store. That is why defaults --force
// also works when the existing file is too damaged to load.
int defaults(int argc, char** argv) {
    bool force = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--force") != 0) return usageError("defaults takes only --force, not \"%s\"", argv[i]);
        force = true;
    }
    // On a PC an empty root is the PC's own /etc: a store is created only where the root was named.
    if (g_root_from == RootFrom::Nothing)
        return usageError("%s creates a store only under a board root: set BOARD_ROOT or give --root DIR "
                          "(--root / on the board itself); nothing was created",
                          argv[1]);
    Problem why;
    // force is passed on to the writer, which refuses an existing file without it. The existing
    // file need not be readable to be protected.
    if (!apmib::writeNewStore(apmib::defaultImage(), force, why)) {
        std::fprintf(stderr, "storectl: %s%s\n", why.text,
                     force ? "" : "; nothing was changed (storectl defaults --force replaces it)");
        return kExitStore;
    }
    std::printf("%s: created with default settings\n", apmib::storePath().c_str());
    return kExitDone;
}

int reload(int argc, char** argv) {
    if (argc > 2) return usageError("reload takes no arguments after \"%s\"", argv[1]);
    // The web interface commits its settings and then asks for the reload; a store that cannot
    // be read gets no request, since the reload would stop at its first read.
    apmib::Session session;
    Problem why;
    // The commit is tried only after a successful load, and the flag file is created only after
    // both. A failure in either leaves no request behind.
    if (!session.load(why) || !session.commit(why)) return storeError(why);
    paths::Path request = paths::tmp("poe_reinit");
    if (!files::createFlag(request.c_str())) {
        std::fprintf(stderr, "storectl: cannot create %s\n", request.c_str());
        return kExitStore;
    }
    std::printf("reload requested: %s\n", request.c_str());
    return kExitDone;
}

// Takes --root DIR (or --root=DIR) from the front of the command line: a relative DIR is taken from
// the working directory, and it replaces BOARD_ROOT for this process. Returns the index of the
// command, or 0 after a usage error.
int takeRoot(int argc, char** argv) {
    // Commands start at index 1 or later, so 0 is free to mean that an error was already printed.
    int at = 1;
    const char* dir = nullptr;
    if (at < argc && std::strcmp(argv[at], "--root") == 0) {
        // The comma expression prints the message, discards the status from usageError and returns
        // 0, which main turns into kExitUsage.
        if (at + 1 >= argc) return usageError("%s needs a directory, the board's root", argv[at]), 0;
        dir = argv[at + 1];
        at += 2;
    } else if (at < argc && std::strncmp(argv[at], "--root=", 7) == 0) {
        dir = argv[at] + 7;
        ++at;
    }
    if (dir == nullptr) {
        const char* env = std::getenv("BOARD_ROOT");
        // A BOARD_ROOT that is set but empty counts as not given, so defaults refuses to create a
        // store in that case too.
        g_root_from = env != nullptr && env[0] != '\0' ? RootFrom::Environment : RootFrom::Nothing;
        return at;
    }
    // Zeroed because an absolute DIR skips getcwd: strlen below then gives 0 and DIR is written
    // from the start of the buffer.
    paths::Path absolute{};
    if (dir[0] != '/' && ::getcwd(absolute.text, sizeof absolute.text) == nullptr)
        return usageError("cannot read the working directory for --root %s", dir), 0;
    const std::size_t used = std::strlen(absolute.text);
    // Appends DIR to the working directory, if one was read: in /home/a, "other" becomes
    // /home/a/other. n is the length that was wanted, so a value that reaches the space left means
    // the path was cut short.
    const int n = std::snprintf(absolute.text + used, sizeof absolute.text - used, "%s%s", used > 0 ? "/" : "", dir);
    // An empty DIR needs its own test, because appending it would yield the working directory
    // itself and the root would be taken from there unasked.
    if (dir[0] == '\0' || n < 0 || static_cast<std::size_t>(n) >= sizeof absolute.text - used ||
        !paths::validRoot(absolute.text))
        return usageError("--root \"%s\" is not a board root: allowed is a directory path of letters, digits, '/', "
                          "'.', '_', '-' (at most 160 characters as an absolute path)",
                          dir),
               0;
    ::setenv("BOARD_ROOT", absolute.text, 1);
    g_root_from = RootFrom::Option;
    return at;
}

}  // namespace

int main(int argc, char** argv) {
    // Help and version are answered before the root is looked at, so they work whatever BOARD_ROOT
    // holds.
    console::init();
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                      std::strcmp(argv[1], "help") == 0)) {
        printHelp();
        return kExitDone;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("storectl %s\n", LANPOWER_VERSION);
        return kExitDone;
    }
    // takeRoot has to run before paths::init, because it passes a --root on through the BOARD_ROOT
    // variable.
    const int at = takeRoot(argc, argv);
    if (at == 0) return kExitUsage;
    if (!paths::init()) return kExitStore;
    if (at >= argc) return usageError("%s", "a COMMAND is missing: show, get, set, remove, defaults or reload");
    // The commands see their name at argv[1], whatever came before it.
    argv[at - 1] = argv[0];
    // For "storectl --root /b get op_mode" argc is 5 and at is 3. The program name was copied to
    // argv[2], and the shift by 2 leaves argc at 3 with get at argv[1] and op_mode at argv[2],
    // just as if --root had not been typed.
    argc -= at - 1;
    argv += at - 1;
    std::string_view command = argv[1];
    // Help is tested again because a --root in front kept it from being seen at argv[1] the first
    // time.
    if (command == "--help" || command == "-h" || command == "help") {
        printHelp();
        return kExitDone;
    }
    if (command == "show") return show(argc, argv);
    if (command == "get") return get(argc, argv);
    if (command == "set") return set(argc, argv);
    if (command == "remove") return remove(argc, argv);
    if (command == "defaults") return defaults(argc, argv);
    if (command == "reload") return reload(argc, argv);
    return usageError("unknown command \"%s\"", argv[1]);
}
