// The yardstick of the drawing benchmarks: a plain opaque Cairo fill of a rectangle, timed in the
// same run on the calling thread's CPU clock.
#pragma once

#include "bench/MemcpyNanoseconds.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

// Thread CPU nanoseconds of one fill of (x, y, width, height) on a 32-bit surface of
// surfaceWidth x surfaceHeight, averaged over `iterations` fills.
inline double CairoFillNanoseconds(int surfaceWidth, int surfaceHeight, double x, double y,
                                   double width, double height,
                                   benchmark::IterationCount iterations) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, surfaceWidth, surfaceHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgba(cr, 0.2, 0.4, 0.6, 1);
    const auto start = ThreadCpuClock::now();
    for (benchmark::IterationCount i = 0; i < iterations; ++i) {
        cairo_rectangle(cr, x, y, width, height);
        cairo_fill(cr);
    }
    cairo_surface_flush(surface);
    const double ns =
        std::chrono::duration<double, std::nano>(ThreadCpuClock::now() - start).count();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return ns / static_cast<double>(iterations);
}
