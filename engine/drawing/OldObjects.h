// Drawing objects of Excel 3.0 and 4.0 sheets (OBJ records of their own
// layout): which of them the sheet's drawing can hold as they are, and their
// shapes there (lines, rectangles, ovals and text boxes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xls {

class TDrawingObjects;

// "the arc (object 2) at I2": the object's kind, its id and its top-left cell.
std::string DescribeOldObject(const uint8_t* data, size_t length);

// Why the object can not become a shape of an Excel 97 drawing as it is;
// empty when it can. Fonts are numbered below `fontCount`.
std::string OldObjectRefusal(const uint8_t* data, size_t length, int fontCount);

// Adds the object's shape to the drawing; the object is one that
// OldObjectRefusal accepts.
void AddOldObject(TDrawingObjects& objects, const uint8_t* data, size_t length, unsigned codePage);

}  // namespace xls
