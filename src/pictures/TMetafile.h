#pragma once
// Metafile pictures: enhanced metafiles (EMF) and Windows metafiles (WMF,
// with or without the placeable header in front). The whole record structure
// is walked and checked when the file is read; drawing replays the records.

#include "pictures/TPicture.h"

#include <QRectF>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class TMetafile final : public TGraphic {
public:
    enum class Format { Emf, Wmf };

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    // Replays the records into (0, 0)-(width, height), the picture's frame
    // (EMF) or window (WMF) mapped onto that rectangle.
    void draw(QPainter& painter) const override;

    Format format() const { return m_format; }

private:
    friend std::unique_ptr<TMetafile> readMetafile(std::span<const std::uint8_t> bytes);
    TMetafile() = default;

    Format m_format = Format::Emf;
    std::vector<std::uint8_t> m_bytes;
    int m_width = 0;
    int m_height = 0;
    // EMF: the frame in reference-device pixels and the device's pixels per
    // millimetre.
    QRectF m_deviceFrame;
    double m_pixelsPerMmX = 0, m_pixelsPerMmY = 0;
    // WMF: where the records start, the object table's size and the window
    // the picture starts with (the placeable header's box, or the first
    // window set by the records).
    std::size_t m_recordsOffset = 0;
    std::uint16_t m_objects = 0;
    QRectF m_window;
    // WMF without a window: where the box of what it draws starts, in the
    // device pixels of the records.
    std::optional<QPointF> m_drawnFrom;
};

// Reads a metafile, telling the formats apart by their content. Raises
// EInvalidGraphic "Metafile is not valid" for bytes that are neither, or
// whose records cannot be walked.
std::unique_ptr<TMetafile> readMetafile(std::span<const std::uint8_t> bytes);
