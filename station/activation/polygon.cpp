#include "station/activation/polygon.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "station/core/error_log.h"

namespace {

struct Vertex {
  double x;  // longitude
  double y;  // latitude
};

std::vector<Vertex> ParsePolygon(std::string_view text) {
  std::vector<Vertex> vertices;
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == ' ') {
      ++pos;
      continue;
    }
    const size_t end = std::min(text.find(' ', pos), text.size());
    const std::string_view piece = text.substr(pos, std::min<size_t>(end - pos, 255));
    const size_t comma = piece.find(',');
    Vertex v{};
    v.y = platform::ParseDouble(piece.substr(0, comma));
    v.x = comma == std::string_view::npos ? 0.0 : platform::ParseDouble(piece.substr(comma + 1));
    vertices.push_back(v);
    pos = end;
  }
  return vertices;
}

// Edges crossed by the ray from the point towards growing longitude.
uint32_t Crossings(const std::vector<Vertex>& vertices, double longitude, double latitude) {
  const size_t n = vertices.size();
  uint32_t count = 0;
  for (size_t i = 1; i <= n; ++i) {
    const Vertex& p1 = vertices[i - 1];
    const Vertex& p2 = vertices[i % n];
    if (latitude > std::min(p1.y, p2.y) && latitude <= std::max(p1.y, p2.y) && longitude <= std::max(p1.x, p2.x) &&
        p1.y != p2.y) {
      const double xCross = (latitude - p1.y) * (p2.x - p1.x) / (p2.y - p1.y) + p1.x;
      if (p1.x == p2.x || longitude <= xCross) ++count;
    }
  }
  return count;
}

}  // namespace

uint32_t PointInPolygon(const char* polygon, double longitude, double latitude) {
  std::vector<Vertex> vertices;
  try {
    vertices = ParsePolygon(polygon != nullptr ? std::string_view(polygon) : std::string_view());
  } catch (const std::bad_alloc&) {
    LOG_ERROR("calloc fails");
    return 0;
  }
  const size_t n = vertices.size();
  if (n == 0) return 0;
  // Edges across the date line: an edge whose longitudes differ by more than
  // 180 whole degrees is taken the short way round (its end shifted by a
  // turn, which carries into the next edge); an edge of up to 180 degrees
  // stays as written, in either direction. The point is then tested as it
  // stands and one turn east and west of itself.
  for (size_t i = 1; i < n; ++i) {
    double d = std::fmod(vertices[i].x - vertices[i - 1].x, 360.0);
    if (std::trunc(d) > 180) d -= 360;
    if (std::trunc(d) < -180) d += 360;
    vertices[i].x = vertices[i - 1].x + d;
  }
  for (double turn : {0.0, 360.0, -360.0}) {
    if (Crossings(vertices, longitude + turn, latitude) % 2 == 1) return 1;
  }
  return 0;
}
