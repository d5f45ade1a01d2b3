// Drawing objects of Excel 3.0 and 4.0 sheets (OBJ records of their own
// layout): which of them the sheet's drawing can hold as they are, and their
// shapes there (lines, rectangles, ovals, text boxes and pictures of bitmaps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xls {

class TDrawingObjects;
class TEscherDrawing;

// "the arc (object 2) at I2": the object's kind, its id and its top-left cell.
std::string DescribeOldObject(const uint8_t* data, size_t length);

// Why the object can not become a shape of an Excel 97 drawing as it is;
// empty when it can. Fonts are numbered below `fontCount`; a picture's image
// is the IMDATA record that follows its OBJ record (nullptr when none does).
std::string OldObjectRefusal(const uint8_t* data, size_t length, int fontCount, const uint8_t* image = nullptr,
                             size_t imageLength = 0);

// Whether the object is a picture, whose image follows in an IMDATA record.
bool IsOldPicture(const uint8_t* data, size_t length);

// Adds the object's shape to the drawing (and a picture's image to the
// drawing group's pictures); the object is one that OldObjectRefusal accepts.
void AddOldObject(TEscherDrawing& drawing, TDrawingObjects& objects, const uint8_t* data, size_t length,
                  unsigned codePage, const uint8_t* image = nullptr, size_t imageLength = 0);

}  // namespace xls
