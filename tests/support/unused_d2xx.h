#pragma once

#include "platform/forwarding_d2xx.h"

#include <gtest/gtest.h>

// The base of a test double that fills in only the D2XX operations its test expects: every
// other one fails the test, naming itself, and returns kD2xxNotSupported. Nothing is behind it,
// so an operation the double does not fill in never reaches anything else.
class CUnusedD2xx : public CForwardingD2xx {
private:
    D2xxStatus Around(const CCall& call) override
    {
        ADD_FAILURE() << "the code under test called " << call.Name() << ", which its test "
                      << "does not expect";
        return kD2xxNotSupported;
    }
};
