upd_test(suite_db_test LABEL suite CATALOGUE
  SOURCES
    ClientServicesTest.cpp
    DemangleHostNameTest.cpp
    GlobalParamTest.cpp
    InstalledPackagesTest.cpp
    JobManagerTest.cpp
    EvTaskTest.cpp
    EventTableTest.cpp
  DEPS upd_platform_suite upd_db_test_support)
