#pragma once

#include <string>

// Where a record of the traffic on a boundary goes, one line at a time (without its line end),
// in the order of the calls. Lines may come from more than one thread; a sink keeps each line
// whole.
class ITraceSink {
public:
    virtual void Line(std::string line) = 0;

protected:
    ~ITraceSink() = default;
};
