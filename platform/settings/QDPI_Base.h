// The platform's type and base folders.
#pragma once

#include <cstddef>
#include <string>

class QDPI_Base {
  public:
    // The local platform type ("Base"/"nPlatformType"; 1, the central server, when not set).
    static unsigned getPlatformType();
    // The temporary folder: "Base"/"dVELTRANETEMPDIR", else "<home>/Temp"; "" without a home.
    static std::string getVeltraneTempDirectory();
    // The same into a buffer; 1 when it was found and fits.
    static int getVeltraneTempDirectory(char* buffer, size_t size);
    // The installation folder: "Base"/"dVELTRANEHOME", else the home.
    static std::string getVeltraneHome();
};
