#pragma once

/**
    Test builds of the program only: an emulated Orvane 44 CV (application 1.3.1, which
    reports 1.3.2 once updated) on in-process MIDI ports, installed as the process's ports
    before the window is made.

    A test plays the user's hands on the device by writing one word into the file
    $HOME/simulated-device-command: "bootloader" (power-cycle holding the bootloader
    keys), "restart", "unplug", "plugin", or "quit" (the program's quit request). The
    window's texts are written to $HOME/simulated-window-state, one "name=text" line per
    addressable widget, whenever they change, so the test can follow what the user reads.
    Every firmware stream the device has taken is written, as it arrived, to
    $HOME/simulated-device-streams/<n>.syx (n counting from 1) once it has ended.
*/
void installSimulatedDevice();
