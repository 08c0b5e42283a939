// host download source: shows or sets where downloads come from, so that no one writes the
// download configuration into the database by hand:
//   --protocol https|http|ftp   how the source is reached
//   --server HOST[:PORT][/PATH] the source, without a scheme and without credentials
//   --lists URL                 where the source publishes its lists (http or https; default
//                               <scheme>://<server>/DownloadLists)
//   --user NAME, --password-file FILE, --passive   an FTP source's log-in; the password is read
//                               from the file's first line (never from the command line, where
//                               other users see it) and stored encrypted with the instance's key
//   --ca-file FILE              the authorities an HTTPS source's certificate is checked against
//                               (default: the system's; setting the source without it returns
//                               to them)
// Without --protocol the configuration is shown; a password is shown only as whether one is
// stored. A value the system cannot use is refused with the reason (exit status 2); nothing is
// written then.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/home/HomeDatabase.h"
#include "platform/base/PrintableText.h"
#include "platform/db/connection/DBConnection.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/password/QDPassword.h"
#include "src/db/operator/DownloadSourceRecord.h"

namespace host {
namespace {

using platform::db::DBConnection;

int Show(DBConnection& db) {
    std::optional<upd::db::DownloadSource> source;
    std::string why;
    if (!upd::db::ReadDownloadSource(db, &source, &why)) {
        std::cerr << "download: cannot read the download source: " << why << "\n";
        return 1;
    }
    if (!source) {
        std::cout << "download source: not set ('upd-host download source --protocol ... "
                     "--server ...' sets it)\n";
        return 0;
    }
    const std::string& protocol = source->protocol;
    const bool ftp = protocol == "FTP";
    std::string ca;
    QDPlatformInfo::getString(platform::settings::kUpdateFlagsSection,
                              platform::settings::kDownloadCAFileValue, ca);
    auto line = [](const char* item, const std::string& value) {
        std::cout << "  " << item << std::string(12 - std::string(item).size(), ' ')
                  << platform::base::PrintableText(value) << "\n";
    };
    std::cout << "download source:\n";
    line("protocol", protocol);
    line("server", ftp ? source->ftpSite : source->httpSite);
    line("lists", source->listsUrl);
    if (ftp) {
        line("user", source->ftpUser);
        line("password", source->ftpPassword.empty() ? "none" : "stored encrypted");
        line("passive", source->ftpPassive ? "yes" : "no");
    }
    // Whatever is reached over HTTPS (an FTP source's lists too) is checked against these.
    line("CA file", ca.empty() ? "the system's authorities" : ca);
    return 0;
}

}  // namespace

int RunDownloadSource(const std::vector<std::string>& args) {
    HostOptions opts("download", "upd-host download source: show or set where downloads come from");
    std::string protocol, server, lists, user, passwordFile, caFile;
    opts.Home()
        .Text("protocol", &protocol, "https, http or ftp (without it the source is shown)")
        .Text("server", &server, "HOST[:PORT][/PATH] of the source, without scheme or log-in")
        .Text("lists", &lists,
              "URL of the source's lists (default <scheme>://<server>/DownloadLists)")
        .Text("user", &user, "FTP: the user name")
        .Text("password-file", &passwordFile, "FTP: a file whose first line is the password")
        .Flag("passive", "FTP: passive transfers")
        .Text("ca-file", &caFile, "HTTPS: a PEM file of the authorities to trust");
    if (auto exit = opts.Parse(args))
        return *exit;
    HomeLayout home;
    if (auto exit = opts.OpenHome(protocol.empty() ? HomeUse::ReadOnly : HomeUse::ReadWrite, &home))
        return *exit;
    std::string why;
    auto db = OpenHomeDatabase(&why);
    if (!db)
        return opts.Fail("cannot reach the database: " + why, 1);
    if (protocol.empty())
        return Show(*db);

    for (char& c : protocol) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (protocol != "https" && protocol != "http" && protocol != "ftp")
        return opts.Fail("--protocol must be https, http or ftp");
    if (server.empty())
        return opts.Fail("--server is required with --protocol");
    if (server.find("://") != std::string::npos || server.find('@') != std::string::npos ||
        server.find_first_of(" \t\r\n\\") != std::string::npos)
        return opts.Fail("--server takes HOST[:PORT][/PATH] without a scheme or log-in");
    while (!server.empty() && server.back() == '/') server.pop_back();
    const bool ftp = protocol == "ftp";
    if (lists.empty())
        lists = (ftp ? std::string("https") : protocol) + "://" + server + "/DownloadLists";
    if (lists.rfind("https://", 0) != 0 && lists.rfind("http://", 0) != 0)
        return opts.Fail("--lists must be an http or https URL");
    if (lists.find('@') != std::string::npos)
        return opts.Fail("--lists takes no log-in");
    if (ftp && user.empty())
        return opts.Fail("an FTP source needs --user");
    if (!ftp && (!user.empty() || !passwordFile.empty() || opts.Has("passive")))
        return opts.Fail("--user, --password-file and --passive are for an FTP source");
    std::string stored;
    if (!passwordFile.empty()) {
        std::ifstream in(passwordFile);
        std::string clear;
        if (!in || !std::getline(in, clear))
            return opts.Fail("cannot read the password from '" +
                             platform::base::PrintableText(passwordFile) + "'");
        const bool ok = QDPassword::encrypt(clear.c_str(), stored);
        std::fill(clear.begin(), clear.end(), '\0');
        if (!ok)
            return opts.Fail(
                "cannot encrypt the password (the instance has no usable key; "
                "'upd-host init' makes it)",
                1);
    }
    if (!caFile.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(caFile, ec))
            return opts.Fail("--ca-file '" + platform::base::PrintableText(caFile) +
                             "' is not a file");
        caFile = std::filesystem::absolute(caFile, ec).string();
    }

    const upd::db::DownloadSource source{ftp                  ? "FTP"
                                         : protocol == "http" ? "HTTP"
                                                              : "HTTPS",
                                         ftp ? server : "",
                                         user,
                                         stored,
                                         opts.Has("passive"),
                                         ftp ? "" : server,
                                         lists};
    if (!upd::db::StoreDownloadSource(*db, source, &why))
        return opts.Fail("cannot write the download source: " + why, 1);
    // The authorities go with the source: a source set without --ca-file is checked against
    // the system's, whatever an earlier source named.
    namespace names = platform::settings;
    std::string earlierCa;
    if (!caFile.empty()) {
        if (QDPlatformInfo::setString(names::kUpdateFlagsSection, names::kDownloadCAFileValue,
                                      caFile) != 1)
            return opts.Fail("the source is set but the CA file setting could not be written", 1);
    } else if (QDPlatformInfo::getString(names::kUpdateFlagsSection, names::kDownloadCAFileValue,
                                         earlierCa) == 1 &&
               QDPlatformInfo::deleteField(names::kUpdateFlagsSection,
                                           names::kDownloadCAFileValue) != 1) {
        return opts.Fail(
            "the source is set but the CA file setting of the earlier source could not be "
            "removed",
            1);
    }
    std::cout << "download: source set to " << protocol << "://"
              << platform::base::PrintableText(server) << ", certificates checked against "
              << (caFile.empty() ? std::string("the system's authorities")
                                 : platform::base::PrintableText(caFile))
              << "\n";
    return 0;
}

}  // namespace host
