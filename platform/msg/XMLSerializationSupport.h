#pragma once
// Start-up of the XML message library. The catalog of message classes is built on first use, so
// these calls only make sure it is there and report whether its tables are sound.
namespace XMLSerializationSupport {
// 0 when every message class is registered without a table fault.
int initialize();
}  // namespace XMLSerializationSupport

// Registration of one namespace's message classes (all of them live in the one catalog); true
// when that namespace's tables are sound.
namespace UpdatePatches {
bool RegisterSubsystem();
}
namespace TMMsg {
bool RegisterSubsystem();
}
namespace EVGui {
bool RegisterSubsystem();
}
namespace App {
bool RegisterSubsystem();
}
