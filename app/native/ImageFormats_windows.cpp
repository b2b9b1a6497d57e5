// JUCE's PNG and JPEG image formats for the MinGW build, compiled into juce_graphics in place
// of JUCE's own loaders (cmake/Windows.cmake). Debian's JUCE has its bundled libpng and
// libjpeg removed and decodes with the system's libraries, which Debian does not ship for
// MinGW; stb_image and stb_image_write (Debian's libstb-dev, header-only) decode and encode
// instead, behind the same juce::ImageFileFormat classes, so juce::ImageCache and
// juce::ImageFileFormat::loadFrom work unchanged.

#if JUCE_WINDOWS

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wsign-conversion", "-Wconversion", "-Wcast-align", "-Wshadow",
                                     "-Wzero-as-null-pointer-constant", "-Wunused-function", "-Wimplicit-fallthrough",
                                     "-Wdouble-promotion", "-Wmissing-field-initializers", "-Wsign-compare",
                                     "-Wswitch-enum", "-Wuseless-cast")
#include <stb_image.h>
#include <stb_image_write.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace juce
{

namespace StbImageFormats
{
    /** Decodes a whole PNG or JPEG stream; an invalid image when stb_image cannot read it. */
    static Image decode (InputStream& in)
    {
        MemoryBlock bytes;
        in.readIntoMemoryBlock (bytes);

        if (bytes.getSize() > (size_t) std::numeric_limits<int>::max())
            return {};

        int width = 0, height = 0, channels = 0;
        std::unique_ptr<stbi_uc, void (*) (void*)> pixels (stbi_load_from_memory (static_cast<const stbi_uc*> (bytes.getData()),
                                                                                  (int) bytes.getSize(),
                                                                                  &width, &height, &channels, 4),
                                                           stbi_image_free);
        if (pixels == nullptr)
            return {};

        // As JUCE's own loaders: ARGB, premultiplied, where the file has alpha (grey or
        // colour with alpha, or a transparent colour that stb expanded to alpha), else RGB.
        const bool fileHasAlpha = channels == 2 || channels == 4;
        Image image (fileHasAlpha ? Image::ARGB : Image::RGB, width, height, fileHasAlpha);
        image.getProperties()->set ("originalImageHadAlpha", image.hasAlphaChannel());
        const bool hasAlpha = image.hasAlphaChannel();

        const Image::BitmapData destData (image, Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
        {
            const auto* src = pixels.get() + (size_t) y * (size_t) width * 4;
            auto* dest = destData.getLinePointer (y);

            for (int x = 0; x < width; ++x, src += 4, dest += destData.pixelStride)
            {
                if (hasAlpha)
                {
                    reinterpret_cast<PixelARGB*> (dest)->setARGB (src[3], src[0], src[1], src[2]);
                    reinterpret_cast<PixelARGB*> (dest)->premultiply();
                }
                else
                {
                    reinterpret_cast<PixelRGB*> (dest)->setARGB (0xff, src[0], src[1], src[2]);
                }
            }
        }

        return image;
    }

    /** The image as unpremultiplied RGBA rows, top to bottom, for stb_image_write. */
    static HeapBlock<uint8> toRGBA (const Image& image)
    {
        const auto width = image.getWidth(), height = image.getHeight();
        HeapBlock<uint8> rgba ((size_t) width * (size_t) height * 4);
        const Image::BitmapData srcData (image, Image::BitmapData::readOnly);

        for (int y = 0; y < height; ++y)
        {
            auto* dest = rgba.get() + (size_t) y * (size_t) width * 4;

            for (int x = 0; x < width; ++x, dest += 4)
            {
                auto pixel = srcData.getPixelColour (x, y);
                dest[0] = pixel.getRed();
                dest[1] = pixel.getGreen();
                dest[2] = pixel.getBlue();
                dest[3] = pixel.getAlpha();
            }
        }

        return rgba;
    }

    static void writeToStream (void* context, void* data, int size)
    {
        auto& out = *static_cast<std::pair<OutputStream*, bool>*> (context);
        out.second = out.first->write (data, (size_t) size) && out.second;
    }

    /** Encodes with the given stb_image_write function; false when the stream took not all of it. */
    template <typename Write>
    static bool encode (const Image& image, OutputStream& out, Write&& write)
    {
        if (! image.isValid())
            return false;

        const auto rgba = toRGBA (image);
        std::pair<OutputStream*, bool> context { &out, true };
        return write (&context, rgba.get()) != 0 && context.second;
    }

    static bool startsWith (InputStream& in, std::initializer_list<uint8> signature)
    {
        for (auto expected : signature)
        {
            uint8 byte = 0;

            if (in.read (&byte, 1) != 1 || byte != expected)
                return false;
        }

        return true;
    }
}

//==============================================================================
PNGImageFormat::PNGImageFormat()    {}
PNGImageFormat::~PNGImageFormat()   {}

String PNGImageFormat::getFormatName()                   { return "PNG"; }
bool PNGImageFormat::usesFileExtension (const File& f)   { return f.hasFileExtension ("png"); }

bool PNGImageFormat::canUnderstand (InputStream& in)
{
    return StbImageFormats::startsWith (in, { 0x89, 'P', 'N', 'G' });
}

Image PNGImageFormat::decodeImage (InputStream& in)
{
    return StbImageFormats::decode (in);
}

bool PNGImageFormat::writeImageToStream (const Image& image, OutputStream& out)
{
    return StbImageFormats::encode (image, out, [&image] (void* context, const uint8* rgba)
    {
        return stbi_write_png_to_func (StbImageFormats::writeToStream, context, image.getWidth(), image.getHeight(),
                                       4, rgba, image.getWidth() * 4);
    });
}

//==============================================================================
JPEGImageFormat::JPEGImageFormat()  : quality (-1.0f) {}
JPEGImageFormat::~JPEGImageFormat() {}

void JPEGImageFormat::setQuality (float newQuality)      { quality = newQuality; }

String JPEGImageFormat::getFormatName()                   { return "JPEG"; }
bool JPEGImageFormat::usesFileExtension (const File& f)   { return f.hasFileExtension ("jpeg;jpg"); }

bool JPEGImageFormat::canUnderstand (InputStream& in)
{
    return StbImageFormats::startsWith (in, { 0xff, 0xd8 });
}

Image JPEGImageFormat::decodeImage (InputStream& in)
{
    return StbImageFormats::decode (in);
}

bool JPEGImageFormat::writeImageToStream (const Image& image, OutputStream& out)
{
    // JUCE's default quality is 0.85.
    const auto percent = jlimit (1, 100, roundToInt ((quality < 0.0f ? 0.85f : quality) * 100.0f));

    return StbImageFormats::encode (image, out, [&image, percent] (void* context, const uint8* rgba)
    {
        return stbi_write_jpg_to_func (StbImageFormats::writeToStream, context, image.getWidth(), image.getHeight(),
                                       4, rgba, percent);
    });
}

} // namespace juce

#endif
