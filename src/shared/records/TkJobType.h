// The kind of a software job on a client: it selects the messages of the job's exchange.
#pragma once

enum TK_JOBTYPE {
    TK_JOBTYPE_INSTALL_UPDATES = 0,
    TK_JOBTYPE_GENERIC = 1,  // request 23/62, reply 23/2
    TK_JOBTYPE_REMOVE_UPDATES = 2,
    TK_JOBTYPE_INSTALL_SOFTWARE = 3,
    TK_JOBTYPE_REMOVE_SOFTWARE = 4,
};
