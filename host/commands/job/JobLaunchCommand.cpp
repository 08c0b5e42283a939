// upd-host job launch-install [CLIENT] --packages IDS: has the central server start a software
// install job, as the suite's other libraries do: the job manager is given a one-time job that
// starts now and installs the packages on the client named (or on a host reached with the
// credentials given). --request FILE takes the whole request in the library's XML form instead,
// as another library would hand it over. Prints the id of the job created; exits 0 when a job was
// created, 1 when the request was refused or the job manager could not create it (the first line
// says why, as the home's request log does), 2 for options or a request file that are not usable.
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/commands/job/JobClients.h"
#include "platform/base/PrintableText.h"
#include "platform/msg/XMLDecoder.h"
#include "src/jobs/LaunchSoftwareInstallJob.h"

namespace host {
namespace {

using UpdatePatches::LaunchInstallRequest;

// The first line of the file, without its line end; false when the file cannot be read.
bool ReadFirstLine(const std::string& path, std::string& line) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return !in.bad();
}

// The request a file holds in the library's XML form; false with `why` set when it holds none.
bool ReadRequestFile(const std::string& path, LaunchInstallRequest& request, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot read " + platform::base::PrintableText(path);
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::unique_ptr<CNMessageBase> message = XMLDecoder::Decode(text.str());
    if (!message || !request.Assign(*message)) {
        why = platform::base::PrintableText(path) + " holds no LaunchInstallRequest";
        return false;
    }
    return true;
}

}  // namespace

int RunJobLaunch(const std::vector<std::string>& args) {
    HostOptions opts("job launch-install",
                     "upd-host job launch-install [CLIENT] --packages IDS: start a software "
                     "install job on a client (or on a host reached with --host, --user, --domain "
                     "and --password-file), or with --request FILE the request in the library's "
                     "XML form");
    std::string kind, client, packages, hostName, user, domain, passwordFile, requestFile;
    opts.Home()
        .Argument("kind", &kind, "launch-install")
        .OptionalArgument("client", &client, "the client's name")
        .Text("packages", &packages, "the package ids to install, separated by commas")
        .Text("host", &hostName, "the host to install on when no client is named")
        .Text("user", &user, "with --host: the user name")
        .Text("domain", &domain, "with --host: the user's domain")
        .Text("password-file", &passwordFile,
              "with --host: a file whose first line is the password")
        .Text("request", &requestFile, "the whole request, in the library's XML form");
    if (auto exit = opts.Parse(args))
        return *exit;
    LaunchInstallRequest request;
    if (!requestFile.empty()) {
        if (!client.empty() || !packages.empty() || !hostName.empty())
            return opts.Fail("--request takes the whole request: name nothing else");
        std::string why;
        if (!ReadRequestFile(requestFile, request, why))
            return opts.Fail(why);
    } else {
        bool ok = true;
        const std::vector<uint64_t> ids = SplitIds(packages, ok);
        if (!ok || ids.empty())
            return opts.Fail("--packages takes package ids separated by commas");
        std::vector<int64_t> packageIds(ids.begin(), ids.end());
        request.SetIntList(LaunchInstallRequest::kPackageIds, packageIds);
        if (!client.empty())
            request.SetString(LaunchInstallRequest::kClientName, client);
        if (!hostName.empty())
            request.SetString(LaunchInstallRequest::kHostName, hostName);
        if (!user.empty() || !domain.empty() || !passwordFile.empty()) {
            TMMsg::ClientAuthentication credentials;
            if (!user.empty())
                credentials.SetString(TMMsg::ClientAuthentication::kUserName, user);
            if (!domain.empty())
                credentials.SetString(TMMsg::ClientAuthentication::kDomain, domain);
            std::string password;
            if (!passwordFile.empty()) {
                if (!ReadFirstLine(passwordFile, password))
                    return opts.Fail("cannot read the password file");
                credentials.SetPString(TMMsg::ClientAuthentication::kPassword, password, 0);
            }
            request.SetObject(LaunchInstallRequest::kCredentials, credentials);
        }
    }
    HomeLayout home;
    if (auto exit = opts.OpenHome(HomeUse::ReadWrite, &home))
        return *exit;
    UpdatePatches::LaunchInstallResponse response;
    std::string why;
    if (!upd::jobs::LaunchSoftwareInstallJob(request, response, why))
        return opts.Fail("no job was created: " +
                             (why.empty() ? std::string("the request was refused or the job "
                                                        "manager could not create the job")
                                          : why),
                         1);
    std::cout << "job " << response.GetIntOr(UpdatePatches::LaunchInstallResponse::kJobId, 0)
              << ": software install job created\n";
    return 0;
}

}  // namespace host
