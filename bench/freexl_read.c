/* The read of `xlsbench read`, done by the C reader library FreeXL, for
 * bench/run.sh to time beside ours: opens the workbook, selects every sheet
 * and takes every cell's value (numbers summed, texts measured), then prints
 * the count of cells that hold a value and the checksum.
 *   freexl_read FILE */
#include <freexl.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: freexl_read FILE\n");
    return 2;
  }
  const void* handle = NULL;
  int rc = freexl_open(argv[1], &handle);
  unsigned int sheets = 0;
  if (rc == FREEXL_OK) rc = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets);
  long long cells = 0;
  double checksum = 0;
  for (unsigned int s = 0; rc == FREEXL_OK && s < sheets; ++s) {
    unsigned int rows = 0;
    unsigned short cols = 0;
    rc = freexl_select_active_worksheet(handle, (unsigned short)s);
    if (rc == FREEXL_OK) rc = freexl_worksheet_dimensions(handle, &rows, &cols);
    for (unsigned int r = 0; rc == FREEXL_OK && r < rows; ++r) {
      for (unsigned short c = 0; rc == FREEXL_OK && c < cols; ++c) {
        FreeXL_CellValue v;
        rc = freexl_get_cell_value(handle, r, c, &v);
        if (rc != FREEXL_OK || v.type == FREEXL_CELL_NULL) continue;
        ++cells;
        switch (v.type) {
          case FREEXL_CELL_INT: checksum += v.value.int_value; break;
          case FREEXL_CELL_DOUBLE: checksum += v.value.double_value; break;
          default: checksum += (double)strlen(v.value.text_value); break;
        }
      }
    }
  }
  if (rc != FREEXL_OK) {
    fprintf(stderr, "freexl_read: %s: FreeXL error %d\n", argv[1], rc);
    if (handle) freexl_close(handle);
    return 1;
  }
  freexl_close(handle);
  printf("cells %lld checksum %.17g\n", cells, checksum);
  return 0;
}
