// The service packs and operating systems installed in the domain as one XML document
// (o_xmlText). The procedure takes no inputs, so the statement has no setValues; it is read
// through SprocWrapper.
#pragma once

#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_FAMILY_CLASSES(SimGetFullVersionAndOSInfo,
                      ::platform::db::schema::kSimGetFullVersionAndOSInfo)

class SimGetFullVersionAndOSInfo : public ::upd::db::CDBStatement<SimGetFullVersionAndOSInfo_family,
                                                                  SimGetFullVersionAndOSInfo_t2> {
  public:
    explicit SimGetFullVersionAndOSInfo(DBtran* tran) : CDBStatement(0, tran) {}
};
