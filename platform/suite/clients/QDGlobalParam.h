// The suite's global parameters: named values in the table VtGlobalParam (names compare without
// regard to case). Results: 0 success, 100 the parameter is not set (outputs unchanged), 1000 a
// database error or, for numbers, a value that is not one (logged).
#pragma once

#include <string>

class DBtran;

class QDGlobalParam {
  public:
    // Names of the parameters this layer gives meaning to.
    static constexpr const char* kPatchDirectory = "Patch Directory";
    static constexpr const char* kPatchDirectoryUserName = "Patch Directory User Name";
    static constexpr const char* kPatchDirectoryPassword = "Patch Directory Password";
    static constexpr const char* kUseNewDownload = "Use New Download";
    static constexpr const char* kDefaultTrelloxId = "Default Trellox Id";

    static int get(const char* name, std::string& value, DBtran* tran = nullptr);
    static int get(const char* name, int& value, DBtran* tran = nullptr);
    static int getProperty(const std::string& name, std::string& value, DBtran* tran = nullptr);
    static int set(const char* name, const std::string& value, DBtran* tran = nullptr);
    static int remove(const char* name, DBtran* tran = nullptr);

    // The switch for the new download model: false when the parameter is 0 or missing (still a
    // success).
    static int getUseNewDownload(bool& useNew, DBtran* tran = nullptr);
    // The central server's software-cache folder and the account that reaches it.
    static int getHavrelPatchDirectory(std::string& folder, DBtran* tran = nullptr);
    static int getHavrelPatchDirectoryUserName(std::string& user, DBtran* tran = nullptr);
    // The password as stored: encrypted by the password service; it is never decrypted here.
    static int getHavrelPatchDirectoryPassword(std::string& stored, DBtran* tran = nullptr);
};
