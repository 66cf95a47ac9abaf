#include "zemreg/commands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>

#include <sys/stat.h>

#include "framework/core/wholefile.h"
#include "framework/sys/registry.h"
#include "framework/sys/registrychangestream_sqlite.h"
#include "res/version.h"
#include "zemreg/keyname.h"
#include "zemreg/regfile.h"
#include "zemreg/valuedata.h"

namespace zemreg {

namespace {

// These three values are promised to shell scripts by the last line of the usage text, so both
// must change together.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kWrongCommandLine = 2;
constexpr const char* kDoneText = "The operation completed successfully.";

const char kUsage[] =
    "Usage: zemreg COMMAND ARGUMENTS\n"
    "The settings store of zemserver (HKEY_CLASSES_ROOT) from a shell.\n"
    "\n"
    "  zemreg query KEY [/v NAME | /ve] [/s]\n"
    "      print the key's values as NAME TYPE DATA and its subkeys; /s: the whole tree\n"
    "  zemreg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/s SEPARATOR] [/f]\n"
    "      create the key, or set a value; TYPE is REG_SZ (the default), REG_EXPAND_SZ,\n"
    "      REG_MULTI_SZ (strings split at \\0 or at SEPARATOR), REG_DWORD (a number) or\n"
    "      REG_BINARY (hexadecimal)\n"
    "  zemreg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "      remove the key with everything below it, a value, or all values (/va)\n"
    "  zemreg export KEY FILE [/y]\n"
    "      write the key and everything below it as a registry file (version 5.00)\n"
    "  zemreg import FILE\n"
    "      apply a registry file, all of it or nothing\n"
    "  zemreg --help | -h | /?\n"
    "      print this text\n"
    "  zemreg --version\n"
    "      print the version\n"
    "\n"
    "KEY is a path under HKEY_CLASSES_ROOT, with or without \"HKEY_CLASSES_ROOT\\\" or\n"
    "\"HKCR\\\" in front. /ve names the default value. Replacing or removing asks on a\n"
    "terminal unless /f (files: /y) is given, and is refused when input is no terminal.\n"
    "Exit status: 0 done, 1 the operation failed, 2 a wrong command line.\n";

// A command line that is wrong: the message, then status 2.
struct WrongCommandLine {
    std::string what;
};

// /?, -h or --help where a switch could stand (not as a switch's argument): the usage,
// status 0.
struct HelpAsked {};

// --version where a switch could stand: the version, status 0.
struct VersionAsked {};

// An operation that failed: the message, then status 1.
struct Failure {
    std::string what;
};

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 0x7F may have.
std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// "-h" also has the shape of a switch, so this test has to come before the switch lookup, which
// would refuse it as unknown.
bool IsHelp(const std::string& arg) {
    return arg == "/?" || arg == "-?" || arg == "-h" || arg == "--help";
}

// Help or the version, asked for by arg; the usage wins when both are.
void AnswerAsked(const std::vector<std::string>& args) {
    if (std::any_of(args.begin(), args.end(), IsHelp)) {
        throw HelpAsked{};
    }
    if (std::find(args.begin(), args.end(), "--version") != args.end()) {
        throw VersionAsked{};
    }
}

// The switches a command takes; true for those followed by an argument.
const std::map<std::string, std::map<std::string, bool>>& CommandSwitches() {
    // The flag also decides whether Parse swallows the next argument. The same letter may differ
    // by command: "s" stands alone for query but takes the separator for add.
    static const std::map<std::string, std::map<std::string, bool>> kSwitches{
        {"query", {{"v", true}, {"ve", false}, {"s", false}}},
        {"add", {{"v", true}, {"ve", false}, {"t", true}, {"d", true}, {"s", true}, {"f", false}}},
        {"delete", {{"v", true}, {"ve", false}, {"va", false}, {"f", false}}},
        {"export", {{"y", false}}},
        {"import", {}},
    };
    return kSwitches;
}

// Needs an entry for each command in CommandSwitches: Parse looks the count up with at(), whose
// exception for a missing name Run does not catch.
const std::map<std::string, std::size_t>& PositionalCounts() {
    static const std::map<std::string, std::size_t> kCounts{
        {"query", 1}, {"add", 1}, {"delete", 1}, {"export", 2}, {"import", 1}};
    return kCounts;
}

// Every switch is one or two letters after "/" or "-"; anything else (such as a file's
// absolute path) is an argument.
bool LooksLikeSwitch(const std::string& arg) {
    // "/ve" has three characters and is a switch; "/tmp" has four and "-5" holds no letter, so
    // both are arguments.
    return (arg.size() == 2 || arg.size() == 3) && (arg[0] == '/' || arg[0] == '-') &&
           std::all_of(arg.begin() + 1, arg.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

struct CommandLine {
    std::string command;
    std::vector<std::string> positional;
    // Keyed by the lower-case name without its "/" or "-", so "/V" and "-v" share one entry.
    std::map<std::string, std::string> switches;  // "" for a switch without an argument

    bool Has(const std::string& name) const { return switches.count(name) != 0; }
    // Keeps a switch that was not given (nullopt) apart from one given with an empty argument (an
    // empty string).
    std::optional<std::string> Get(const std::string& name) const {
        const auto it = switches.find(name);
        return it == switches.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

CommandLine Parse(const std::vector<std::string>& args) {
    CommandLine line;
    // Relies on args not being empty, which Run checks before calling.
    line.command = Lower(args[0]);
    const auto known = CommandSwitches().find(line.command);
    // A leading "--help" or "--version" arrives here, since neither is a command. The whole list
    // is searched, so "--version --help" prints the usage.
    if (known == CommandSwitches().end()) {
        AnswerAsked(args);
        throw WrongCommandLine{"unknown command " + args[0]};
    }
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // One argument at a time, so here the first request wins: "query --version /?" prints the
        // version. A wrong switch standing earlier is reported instead of either.
        AnswerAsked({arg});
        if (!LooksLikeSwitch(arg)) {
            line.positional.push_back(arg);
            continue;
        }
        const std::string name = Lower(arg.substr(1));
        const auto sw = known->second.find(name);
        if (sw == known->second.end()) {
            throw WrongCommandLine{line.command + " takes no switch " + arg};
        }
        if (line.Has(name)) {
            throw WrongCommandLine{"the switch " + arg + " is given twice"};
        }
        if (sw->second && i + 1 >= args.size()) {
            throw WrongCommandLine{"the switch " + arg + " needs an argument"};
        }
        // Stepping i past the argument keeps it from being looked at as a switch or a help
        // request: "/d /?" stores the text "/?" as data.
        line.switches[name] = sw->second ? args[++i] : std::string();
    }
    const std::size_t wanted = PositionalCounts().at(line.command);
    if (line.positional.size() != wanted) {
        throw WrongCommandLine{line.command + (wanted == 1 ? " takes one " : " takes two ") +
                               (line.command == "import" ? "FILE"
                                : wanted == 2            ? "arguments, KEY and FILE"
                                                         : "KEY") +
                               (line.positional.size() < wanted ? ", none given" : ", more given")};
    }
    // Has("va") can be true only for delete, because the loop above has already refused switches
    // the command does not take.
    const int valueSwitches = int(line.Has("v")) + int(line.Has("ve")) + int(line.Has("va"));
    if (valueSwitches > 1) {
        throw WrongCommandLine{"/v, /ve and /va exclude each other"};
    }
    return line;
}

// A name that cannot be parsed counts as a wrong command line (status 2); one that the store
// itself rejects ends in FailStore as a failure (status 1).
std::string KeyPath(const std::string& name) {
    std::string error;
    const auto path = ParseKeyName(name, false, error);
    if (!path) {
        throw WrongCommandLine{error};
    }
    return *path;
}

// The value the command names: /v NAME or /ve; nothing for none.
std::optional<std::string> ValueName(const CommandLine& line) {
    // The default value is the one with the empty name, so an empty string and no result mean
    // different things to the callers: that value, or no value named at all.
    if (line.Has("ve")) {
        return std::string();
    }
    return line.Get("v");
}

std::string ShownName(const std::string& name) {
    return name.empty() ? "(Default)" : name;
}

std::string ValueText(const std::string& key, const std::string& name) {
    return (name.empty() ? std::string("the default value") : "the value " + name) + " of " + FullKeyName(key);
}

// What keeps the store from being read or written, for a status that names no key.
std::string StoreProblem(LSTATUS status, bool writing) {
    const std::string store = "the store " + RegistryStorePath();
    switch (status) {
    case ERROR_ACCESS_DENIED:
        return store + " cannot be " + (writing ? "written" : "read") + ": no access";
    case ERROR_BUSY:
        return store + " is held by another program";
    case ERROR_DISK_FULL:
        return store + " cannot be " + (writing ? "written" : "read") + ": the disk is full";
    default:
        return store + " cannot be " + (writing ? "written" : "read");
    }
}

// Callers go on to use what they read without another check, so this must not return for any
// status. The key is mentioned only where the status concerns it; otherwise the message names the
// store.
[[noreturn]] void FailStore(LSTATUS status, const std::string& key, bool writing) {
    switch (status) {
    case ERROR_FILE_NOT_FOUND:
        throw Failure{"the key " + FullKeyName(key) + " does not exist"};
    case ERROR_INVALID_PARAMETER:
        throw Failure{"the key name " + FullKeyName(key) + " is not valid"};
    case ERROR_BUSY:
        throw Failure{StoreProblem(status, writing) + "; nothing was changed"};
    default:
        throw Failure{StoreProblem(status, writing)};
    }
}

zem::RegistryKeyContents ReadKey(const std::string& path) {
    std::vector<zem::RegistryKeyContents> keys;
    if (const LSTATUS status = zem::ReadRegistryKeys(path, false, keys); status != ERROR_SUCCESS) {
        FailStore(status, path, false);
    }
    // Relies on a successful read giving at least one entry, the key asked for.
    return keys.front();
}

const zem::RegistryValue* FindValue(const zem::RegistryKeyContents& key, const std::string& name) {
    // Value names match without regard to case, so "Port" finds "PORT". The pointer leads into
    // key.values and is good only while key lives unchanged.
    const auto it = std::find_if(key.values.begin(), key.values.end(),
                                 [&](const zem::RegistryValue& value) { return Lower(value.name) == Lower(name); });
    return it == key.values.end() ? nullptr : &*it;
}

void Apply(const zem::RegistryChanges& changes, const std::string& key) {
    if (const LSTATUS status = zem::ApplyRegistryChanges(changes); status != ERROR_SUCCESS) {
        // For a write, "the key does not exist" would mislead, so this status is swapped for one
        // that FailStore reports as the store not being writable.
        FailStore(status == ERROR_FILE_NOT_FOUND ? ERROR_CANTWRITE : status, key, true);
    }
}

// Goes on only when /f (or /y) was given or the user says yes.
void Confirm(Confirmation& confirmation, bool forced, const std::string& question, const std::string& refusal) {
    // The order matters: a forced command must neither ask nor need a terminal, so that it works
    // in scripts, and CanAsk has to be settled before Ask.
    if (forced) {
        return;
    }
    if (!confirmation.CanAsk()) {
        throw Failure{refusal + "; standard input is no terminal to ask on"};
    }
    if (!confirmation.Ask(question)) {
        throw Failure{"the operation was cancelled"};
    }
}

void PrintValue(std::ostream& out, const zem::RegistryValue& value) {
    out << "    " << ShownName(value.name) << "    " << TypeName(value.type) << "    "
        << DisplayData(value.type, value.data) << "\n";
}

int Query(const CommandLine& line, std::ostream& out) {
    const std::string path = KeyPath(line.positional[0]);
    const auto name = ValueName(line);
    std::vector<zem::RegistryKeyContents> keys;
    if (const LSTATUS status = zem::ReadRegistryKeys(path, line.Has("s"), keys); status != ERROR_SUCCESS) {
        FailStore(status, path, false);
    }
    if (name) {
        int found = 0;
        for (const zem::RegistryKeyContents& key : keys) {
            // With /s, keys lacking the value are passed over silently; it is a failure only when
            // none of the keys read has it.
            if (const zem::RegistryValue* value = FindValue(key, *name)) {
                out << "\n" << FullKeyName(key.path) << "\n";
                PrintValue(out, *value);
                ++found;
            }
        }
        if (found == 0) {
            throw Failure{ValueText(path, *name) + " does not exist" + (line.Has("s") ? " nor below it" : "")};
        }
        return kDone;
    }
    for (const zem::RegistryKeyContents& key : keys) {
        out << "\n" << FullKeyName(key.path) << "\n";
        for (const zem::RegistryValue& value : key.values) {
            PrintValue(out, value);
        }
    }
    // With /s the loop above has already printed the keys below this one, so their names are
    // listed only without it.
    if (!line.Has("s")) {
        std::vector<std::string> subkeys;
        if (const LSTATUS status = zem::ReadRegistrySubkeyNames(path, subkeys); status != ERROR_SUCCESS) {
            FailStore(status, path, false);
        }
        if (!subkeys.empty()) {
            out << "\n";
        }
        for (const std::string& subkey : subkeys) {
            // The root's path is empty; joining it with a backslash would give "\Name" instead of
            // "Name".
            out << FullKeyName(path.empty() ? subkey : path + "\\" + subkey) << "\n";
        }
    }
    return kDone;
}

int Add(const CommandLine& line, std::ostream& out, Confirmation& confirmation) {
    const std::string path = KeyPath(line.positional[0]);
    const auto name = ValueName(line);
    const auto typeName = line.Get("t");
    // REG_NONE serves as the mark for an unknown type name. It can arise only when /t was given,
    // which is why the message below may dereference typeName.
    const DWORD type = typeName ? TypeFromName(*typeName).value_or(REG_NONE) : REG_SZ;
    if (type == REG_NONE) {
        throw WrongCommandLine{"unknown type " + *typeName +
                               ": REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD or REG_BINARY"};
    }
    const auto separator = line.Get("s");
    // Without /t the type is REG_SZ, so /s alone is refused too, as is an empty separator or one
    // of several bytes.
    if (separator && (type != REG_MULTI_SZ || separator->size() != 1)) {
        throw WrongCommandLine{"/s takes one character, and only with /t REG_MULTI_SZ"};
    }
    // /s needs no mention here: it has passed the check above only together with /t.
    if (!name && (line.Has("t") || line.Has("d"))) {
        throw WrongCommandLine{"/t and /d need /v NAME or /ve"};
    }
    zem::RegistryChanges changes;
    if (!name) {
        changes.CreateKey(path);
    } else {
        std::string error;
        // Converted before the store is read or the user asked, so bad data is refused without a
        // question. Without /d the text is empty, and a zero byte stands for no separator given.
        const auto data = DataFromText(type, line.Get("d").value_or(""), separator ? (*separator)[0] : '\0', error);
        if (!data) {
            throw WrongCommandLine{error};
        }
        std::vector<zem::RegistryKeyContents> keys;
        // A failed read is no error at this point, since the key may not exist yet; problems with
        // the write itself are reported by Apply.
        if (zem::ReadRegistryKeys(path, false, keys) == ERROR_SUCCESS && FindValue(keys.front(), *name) != nullptr) {
            Confirm(confirmation, line.Has("f"), "Value " + ShownName(*name) + " exists, overwrite",
                    ValueText(path, *name) + " exists and /f was not given");
        }
        changes.SetValue(path, *name, type, *data);
    }
    Apply(changes, path);
    out << kDoneText << "\n";
    return kDone;
}

int Delete(const CommandLine& line, std::ostream& out, Confirmation& confirmation) {
    const std::string path = KeyPath(line.positional[0]);
    const auto name = ValueName(line);
    // Read first, so a missing key fails before any question is asked, even with /f.
    const zem::RegistryKeyContents key = ReadKey(path);
    const bool forced = line.Has("f");
    zem::RegistryChanges changes;
    if (name) {
        if (FindValue(key, *name) == nullptr) {
            throw Failure{ValueText(path, *name) + " does not exist"};
        }
        Confirm(confirmation, forced, "Delete " + ValueText(path, *name), "not deleting without /f");
        changes.DeleteValue(path, *name);
    } else if (line.Has("va")) {
        Confirm(confirmation, forced, "Delete every value of " + FullKeyName(path), "not deleting without /f");
        changes.DeleteValues(path);
    } else {
        // Only removing the root key itself is refused; its values can still be deleted with /v,
        // /ve or /va, which take the branches above.
        if (path.empty()) {
            throw WrongCommandLine{"HKEY_CLASSES_ROOT itself cannot be deleted"};
        }
        Confirm(confirmation, forced, "Delete the key " + FullKeyName(path) + " and everything below it",
                "not deleting without /f");
        changes.DeleteTree(path);
    }
    Apply(changes, path);
    out << kDoneText << "\n";
    return kDone;
}

// Reads errno, so call it straight after the failed operation, before anything else can change it.
std::string FileError(const std::string& file, const char* doing) {
    return std::string("cannot ") + doing + " " + file + ": " + std::strerror(errno);
}

int Export(const CommandLine& line, std::ostream& out, Confirmation& confirmation) {
    const std::string path = KeyPath(line.positional[0]);
    const std::string& file = line.positional[1];
    std::vector<zem::RegistryKeyContents> keys;
    if (const LSTATUS status = zem::ReadRegistryKeys(path, true, keys); status != ERROR_SUCCESS) {
        FailStore(status, path, false);
    }
    std::string text;
    std::string error;
    // The whole text is built before the file is opened, so a key that cannot be formatted leaves
    // an existing file as it was.
    if (!FormatRegFile(keys, text, error)) {
        throw Failure{error};
    }
    struct stat st {};
    // Only a regular file holds content to lose, so a device or pipe such as /dev/stdout is opened
    // without a question. stat follows links, so a link to a regular file does ask.
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        Confirm(confirmation, line.Has("y"), "File " + file + " exists, overwrite",
                "the file " + file + " exists and /y was not given");
    }
    // The stat above leaves ENOENT behind for a new file; clearing it keeps that from being
    // reported as the reason for a later write failure.
    errno = 0;
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    // The stream buffers, so a full disk may show only at the flush; without it the command could
    // report success for an incomplete file. Opening has already emptied the old file, so a failed
    // write does not bring its content back.
    if (!stream || !stream.write(text.data(), static_cast<std::streamsize>(text.size())) || !stream.flush()) {
        throw Failure{FileError(file, "write")};
    }
    out << kDoneText << "\n";
    return kDone;
}

int Import(const CommandLine& line, std::ostream& out) {
    const std::string& file = line.positional[0];
    // A pipe is read (import from another program's output); a folder is refused.
    const zem::WholeFile read = zem::ReadWholeFile(file, zem::FileKinds::AnyButFolder);
    if (!read) {
        throw Failure{"cannot read " + file + ": " + std::strerror(read.error)};
    }
    // The file's changes go to the store as they are read, in one transaction, so that a
    // large file is never held as changes all at once.
    zem::RegistryChangeStream stream;
    LSTATUS status = ERROR_SUCCESS;
    std::string error;
    const bool parsed = ParseRegFile(
        read.bytes,
        [&](const zem::RegistryChanges& batch) {
            status = stream.Apply(batch);
            return status == ERROR_SUCCESS;
        },
        error);
    if (!parsed && status == ERROR_SUCCESS) {
        throw Failure{file + ": " + error + "; nothing was imported"};
    }
    if (status == ERROR_SUCCESS) {
        status = stream.Commit();
    }
    if (status != ERROR_SUCCESS) {
        throw Failure{StoreProblem(status, true) + "; nothing was imported"};
    }
    out << kDoneText << "\n";
    return kDone;
}

}  // namespace

const char* UsageText() {
    return kUsage;
}

// args starts with the command, not with the program's name. Results go to out and error messages
// to err, so redirected output stays free of them.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Confirmation& confirmation) {
    try {
        if (args.empty()) {
            throw WrongCommandLine{"no command given"};
        }
        const CommandLine line = Parse(args);
        if (line.command == "query") {
            return Query(line, out);
        }
        if (line.command == "add") {
            return Add(line, out, confirmation);
        }
        if (line.command == "delete") {
            return Delete(line, out, confirmation);
        }
        if (line.command == "export") {
            return Export(line, out, confirmation);
        }
        // Parse lets through just the five commands in its table, so what remains is import. A
        // command added there needs its own branch above, or it would run as an import.
        return Import(line, out);
    } catch (const HelpAsked&) {
        out << kUsage;
        return kDone;
    } catch (const VersionAsked&) {
        out << "zemreg " << ZemServerVersion() << "\n";
        return kDone;
    } catch (const WrongCommandLine& wrong) {
        err << "zemreg: ERROR: " << wrong.what << " (zemreg /? shows the usage)\n";
        return kWrongCommandLine;
    } catch (const Failure& failure) {
        err << "zemreg: ERROR: " << failure.what << "\n";
        return kFailed;
    }
}

}  // namespace zemreg
