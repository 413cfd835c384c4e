// The polygon test of map-area activations: whether an RTU's position lies
// inside a polygon of latitude,longitude vertices.
#pragma once

#include <cstdint>

// Polygon text: vertices "lat,lon" separated by blanks (runs of blanks count
// as one), closed from the last vertex back to the first; numbers as the C
// library reads them, without regard to the locale. 1 when the point lies
// inside by the even-odd crossing rule (a ray towards growing longitude;
// an edge of more than 180 degrees runs the short way round, so a polygon across the date line
// holds the points on both sides of it), else 0.
uint32_t PointInPolygon(const char* polygon, double longitude, double latitude);
