// s3cev40-gui: runs a firmware image on the emulated S3CEV40 board in a window, live, with
// the host keyboard standing in for the board's keypad and push-buttons.
//
// Standard output carries the console (UART0) only; diagnostics go to standard error.
// Exit status: 0 quit as asked, 1 no window could be opened, 2 bad arguments or unreadable
// input (the message names the problem).
#include <cstdio>
#include <iostream>

#include "gui/gui_options.h"
#include "gui/session.h"
#include "gui/window.h"

int main(int argc, char** argv) {
    using namespace emu::gui;
    GuiOptions options;
    try {
        options = parseOptions(argc, argv);
    } catch (const HelpRequested& help) {
        std::cout << help.text;
        return 0;
    } catch (const emu::frontend::OptionError& error) {
        std::cerr << "s3cev40-gui: " << error.what() << "\n";
        return 2;
    }
    try {
        Session session(options);
        try {
            runWindow(session);
        } catch (const WindowError& error) {
            std::fflush(stdout);
            std::cerr << "s3cev40-gui: " << error.what() << "\n";
            return 1;
        }
    } catch (const StartError& error) {
        std::cerr << "s3cev40-gui: " << error.what() << "\n";
        return 2;
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::cerr << "s3cev40-gui: " << error.what() << "\n";
        return 2;
    }
    return 0;
}
