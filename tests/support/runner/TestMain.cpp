// The main of the test programs: runs their cases, each watched for what it leaves behind.
#include "tests/support/runner/CaseWatch.h"

int main(int argc, char** argv) {
    return testsupport::RunCases(argc, argv);
}
