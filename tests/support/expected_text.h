// Texts the operator must see, written out once for every test that compares them.
#pragma once
#include <string>

namespace expected {

// Line ends are plain LF, as output_of returns them. These are 13 lines of text and 4 blank ones,
// so adding or removing a line also changes the 17 that the line-ending test counts.
inline const std::string usage =
    "Usage :\n\n"
    " zep [/c=n] [/i=n] [/a=n] [/b=n] [/?]\n"
    "      /c=n : Com Port where n = 1,2,3,4\n"
    "      /i=n : IRQ Number where n = 2,3,4,5,7\n"
    "      /a=n : Port Base Addr where n = Hex Address of Port\n"
    "      /b=n : Bit Rate Where n = 9600,19200,38400,57600,115200\n"
    "      /q   : Quiet switch for use with batch files\n"
    "      /?   : This message\n\n"
    "EXAMPLES   : The command to set ZEP to com port 1 with a bit rate of 19200 :\n"
    "                  zep /c=1 /b=19200 <cr>\n\n"
    "             The command to set a custom port at com port 3 address but an\n"
    "             IRQ at 2 :\n"
    "                  zep /c=3 /i=2 <cr>\n\n";

// Shared by the codes that have no message of their own; the blank line at its end is part of the
// message.
inline const std::string unknown_message = "  ERROR(31) Unknown message encountered\n\n";

// Begins with an empty line and ends as validation starts; the next two strings are its two
// outcomes.
inline const std::string banner = "\n"
                                  "Norvane Modem Software Downloader\n"
                                  "Copyright (C) 2026 the ZEP developers. All rights reserved.\n"
                                  "\n"
                                  "Validation sequence started...\n";

inline const std::string validation_passed = "Validation sequence passed!\n";

inline const std::string corrupted = "  ERROR(30) Modem code is corrupted\nProgram terminated\n";

// Has no line feed, so the answer is typed on the same line. It must stay above default_settings,
// which is built from it.
inline const std::string prompt = "DOWNLOAD USING THESE SETTINGS? (Y/N) : ";

// The confirmation with the settings at program start, up to the question.
inline const std::string default_settings = "\n\nCurrent Settings :\n\n"
                                            "  COM Port   : 2\n"
                                            "  IRQ Number : 3\n"
                                            "  Base Addr  : 0x2F8\n"
                                            "  Bit Rate   : 57600 bps\n\n" +
                                            prompt;

} // namespace expected
