/*
 * Builds a feed of one of three kinds, setting the value member that matches the kind and leaving
 * the others at their defaults, so a reader must check kind first.
 */
#include "host/pin_feed.h"

#include <utility>

namespace kestrel::host {

PinFeed PinFeed::Float(float value, std::int32_t status) {
  PinFeed feed;
  feed.kind = Kind::kFloat;
  feed.float_value = value;
  feed.status = status;
  return feed;
}

PinFeed PinFeed::Stream(StreamSource source, std::int32_t status) {
  PinFeed feed;
  feed.kind = Kind::kStream;
  feed.stream = std::move(source);
  feed.status = status;
  return feed;
}

PinFeed PinFeed::Integer(std::int32_t value, std::int32_t status) {
  PinFeed feed;
  feed.kind = Kind::kInteger;
  feed.integer_value = value;
  feed.status = status;
  return feed;
}

}  // namespace kestrel::host
