# The database-backed services of the suite (clients, properties, global parameters, installed
# packages, job manager, jobs, updates, the events table and its sink, scheduled jobs).
set(UPD_SUITE_DB_SOURCES
  clients/ClientApplicationList.cpp
  clients/ClientGroupUpdateAgent.cpp
  clients/ClientProperties.cpp
  clients/ClientPropertyStore.cpp
  clients/ClientRegistration.cpp
  events/DBEventSink.cpp
  clients/DemangleHostName.cpp
  jobs/EvTask.cpp
  events/EventTable.cpp
  clients/QDClient.cpp
  clients/QDGlobalParam.cpp
  packages/QDInstalledPackages.cpp
  jobs/QDJobQuery.cpp
  jobs/QDManageDBForJM.cpp
  packages/QDSimPackages.cpp
  packages/QDUpdates.cpp
  SuiteQuery.cpp
)
set(UPD_SUITE_DB_DEPS upd_platform_db upd_platform_settings upd_platform_version upd_platform_log
    upd_platform_base upd_platform_msg)
