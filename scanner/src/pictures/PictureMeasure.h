// What the scanner learns of a picture by reading its file itself, before any decoder sees it: the file's size, the
// picture's dimensions where its header says them at a fixed place (PNG, BMP, JPEG), and whether its structure is
// past what a real picture needs (a JPEG of more scans than the limits on hostile input allow). The processor time
// a picture's worker calls may use follows these figures alone, never what a worker answers.
#pragma once

#include "qzcatalog/PictureWorker.h"

// Measures the file open at the descriptor (-1: nothing to measure). The file is read through pread: the
// descriptor's offset stays where it was.
SPictureMeasure MeasurePicture(int descriptor);
