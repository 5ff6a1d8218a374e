/*
 * Collects text in a memory stream, flushed before each copy.
 */
#include "loaders/message_buffer.h"

#include <cstdlib>

MessageBuffer::MessageBuffer() : stream(open_memstream(&bytes, &length)) {}

MessageBuffer::~MessageBuffer() {
    if (stream) fclose(stream);
    // The stream may update bytes until it is closed, so free comes last.
    free(bytes);
}

std::string GatheredMessages(MessageBuffer *buffer) {
    if (!buffer->stream || fflush(buffer->stream) != 0) return {};
    return std::string(buffer->bytes, buffer->length);
}
