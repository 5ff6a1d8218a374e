// Loaders' messages gathered in memory: a stream for a load's status record
// (LoadStatus::messages) and the text written to it, for callers that show
// the messages elsewhere or not at all.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

struct MessageBuffer {
    char *bytes = nullptr; // the stream's own buffer, current after a flush
    size_t length = 0;
    // Null when no memory could be had for it: the messages are then dropped.
    // Declared after the two it writes, so that it is made after them.
    FILE *stream = nullptr;

    MessageBuffer();
    ~MessageBuffer();
    MessageBuffer(const MessageBuffer &) = delete;
    MessageBuffer &operator=(const MessageBuffer &) = delete;
};

// Everything written to the buffer's stream so far.
std::string GatheredMessages(MessageBuffer *buffer);
