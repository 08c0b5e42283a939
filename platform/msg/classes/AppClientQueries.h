/*
 * Describes five messages as constant tables and gives each a thin class over its table. A
 * FieldDef array lists the fields, a ClassDef ties that array to the class name and its numbers,
 * and CNMessageOf takes the ClassDef as its template argument. The enum constants look fields up
 * by name at compile time, so a layout is written in one place, the table.
 */
#pragma once
// Application messages (subsystem 30): questions about a client passed through stored procedures.
#include "platform/msg/CNMessageBase.h"

namespace App::tables {
using namespace platform::msg;

// The quoted names also become the XML attribute names, so renaming a field changes the written
// text as well as the look-ups in the class below.
inline constexpr FieldDef kIsForceClientSideDownloadSetReqFields[] = {
    {1, 1, 0, "clientId", FieldType::Int32},
    {2, 2, 0, "requestFlag", FieldType::Int32},
};
inline constexpr ClassDef kIsForceClientSideDownloadSetReqClass{
    "App", "IsForceClientSideDownloadSetReq", 30, 900, 0, kIsForceClientSideDownloadSetReqFields};

inline constexpr FieldDef kIsForceClientSideDownloadSetRespFields[] = {
    {1, 1, 0, "forceClientSideDownload", FieldType::Int32},
};
inline constexpr ClassDef kIsForceClientSideDownloadSetRespClass{
    "App", "IsForceClientSideDownloadSetResp", 30, 901, 0, kIsForceClientSideDownloadSetRespFields};

inline constexpr FieldDef kGetSilServerForSilClientReqFields[] = {
    {1, 1, 0, "clientId", FieldType::Int32},
    {2, 2, 0, "requestFlag", FieldType::Int32},
};
// Has the same two fields as request 900 but an array of its own, so either layout can change
// without touching the other.
inline constexpr ClassDef kGetSilServerForSilClientReqClass{
    "App", "GetSilServerForSilClientReq", 30, 2107, 0, kGetSilServerForSilClientReqFields};

inline constexpr FieldDef kGetSilTypeForClientRespFields[] = {
    {1, 1, 0, "silType", FieldType::Int32},
};
inline constexpr ClassDef kGetSilTypeForClientRespClass{
    "App", "GetSilTypeForClientResp", 30, 2109, 0, kGetSilTypeForClientRespFields};

// An account that reaches a folder: user name and password (a protected text, never logged).
inline constexpr FieldDef kUserAccountFields[] = {
    {1, 1, 0, "userName", FieldType::Text},
    {2, 2, 0, "password", FieldType::PText},
};
inline constexpr ClassDef kUserAccountClass{"App", "UserAccount", 30, 910, 0, kUserAccountFields};

// A class added above has to be entered here by hand to belong to the family. Being inline, the
// definitions have one address in the whole program, so these pointers agree between source files.
inline constexpr const ClassDef* kClientQueriesFamily[] = {
    &kIsForceClientSideDownloadSetReqClass,
    &kIsForceClientSideDownloadSetRespClass,
    &kGetSilServerForSilClientReqClass,
    &kGetSilTypeForClientRespClass,
    &kUserAccountClass,
};
}  // namespace App::tables

namespace App {

// Adds no data of its own and inherits its constructors from the base; the constants are positions
// in the field table.
class IsForceClientSideDownloadSetReq
    : public CNMessageOf<tables::kIsForceClientSideDownloadSetReqClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kClientId = FieldPosition(tables::kIsForceClientSideDownloadSetReqFields, "clientId"),
        kRequestFlag = FieldPosition(tables::kIsForceClientSideDownloadSetReqFields, "requestFlag")
    };
};

class IsForceClientSideDownloadSetResp
    : public CNMessageOf<tables::kIsForceClientSideDownloadSetRespClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kForceClientSideDownload = FieldPosition(tables::kIsForceClientSideDownloadSetRespFields,
                                                 "forceClientSideDownload")
    };
};

class GetSilServerForSilClientReq : public CNMessageOf<tables::kGetSilServerForSilClientReqClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kClientId = FieldPosition(tables::kGetSilServerForSilClientReqFields, "clientId"),
        kRequestFlag = FieldPosition(tables::kGetSilServerForSilClientReqFields, "requestFlag")
    };
};

// silType 2 marks a SIL client.
class GetSilTypeForClientResp : public CNMessageOf<tables::kGetSilTypeForClientRespClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int { kSilType = FieldPosition(tables::kGetSilTypeForClientRespFields, "silType") };
};

// The XML encoder writes the password out together with its encryption type unless kMaskProtected
// is set; then it writes "***".
class UserAccount : public CNMessageOf<tables::kUserAccountClass> {
  public:
    using CNMessageOf::CNMessageOf;
    enum : int {
        kUserName = FieldPosition(tables::kUserAccountFields, "userName"),
        kPassword = FieldPosition(tables::kUserAccountFields, "password"),
    };
};

}  // namespace App
