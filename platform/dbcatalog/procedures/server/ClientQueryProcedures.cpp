// Questions about one client that arrive as an XML request and are answered with an XML
// document: its SIL type and whether it must download its software itself.
#include "platform/db/DBStatus.h"
#include "platform/dbcatalog/procedures/common/ClientCacheSupport.h"
#include "platform/dbcatalog/procedures/server/ServerProcedures.h"
#include "platform/msg/classes/AppClientQueries.h"

namespace platform::db::procedures {

using namespace clientcache;
namespace {

// Reads the request, looks the client's property up and answers `Answer` with it in
// `answerField`.
template <typename Request, typename Answer>
int AnswerFromProperty(DBProcedureCall& call, int clientIdField, int answerField,
                       const char* property) {
    std::string xml;
    if (!InputText(call, 0, &xml))
        return DB_ERROR;
    Request request;
    if (!ReadDocument(call, xml, &request))
        return DB_ERROR;
    int64_t clientId = 0;
    if (!request.GetInt(clientIdField, clientId))
        return Refuse(call, "the request names no client");
    int64_t value = 0;
    if (!ClientPropertyInt(call, clientId, property, 0, &value))
        return DB_ERROR;
    Answer answer;
    answer.SetInt(answerField, value);
    std::string text;
    if (!WriteDocument(call, answer, &text))
        return DB_ERROR;
    return OneRow(call, {DBValue::Text(text)});
}

}  // namespace

int GetSilServerForSilClient(DBProcedureCall& call) {
    return AnswerFromProperty<App::GetSilServerForSilClientReq, App::GetSilTypeForClientResp>(
        call, App::GetSilServerForSilClientReq::kClientId, App::GetSilTypeForClientResp::kSilType,
        kPropSilType);
}

int IsForceClientSideDownloadSet(DBProcedureCall& call) {
    return AnswerFromProperty<App::IsForceClientSideDownloadSetReq,
                              App::IsForceClientSideDownloadSetResp>(
        call, App::IsForceClientSideDownloadSetReq::kClientId,
        App::IsForceClientSideDownloadSetResp::kForceClientSideDownload,
        kPropForceClientSideDownload);
}

}  // namespace platform::db::procedures
