#pragma once
// Elements of a document and the owning lists that hold them.
#include "gif/GIFTypes.h"
#include "platform/Object.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class TStream;
}

namespace gif {

class TGIFImage;
class TGIFSubImage;
class TGIFExtension;

// Base of every element a document owns. The document reference is never owned.
class TGIFItem : public platform::TPersistent {
public:
    explicit TGIFItem(TGIFImage* document) : FDocument(document) {}
    TGIFItem(const TGIFItem&) = delete;
    TGIFItem& operator=(const TGIFItem&) = delete;

    TGIFImage* Document() const { return FDocument; }

    virtual TFormatVersion RequiredVersion() const { return ver87a; }
    virtual void ReportWarning(std::uint8_t severity, const std::string& message);
    virtual void SaveToStream(platform::TStream& stream) = 0;
    virtual void LoadFromStream(platform::TStream& stream) = 0;
    void SaveToPath(const std::string& fileName);
    void LoadFromPath(const std::string& fileName);

    std::string ClassName() const override { return "TGIFItem"; }

protected:
    void SetDocument(TGIFImage* document) { FDocument = document; }

private:
    TGIFImage* FDocument;
};

// Ordered list that owns its items. Deleting an item frees it; an item freed elsewhere
// detaches itself first.
class TGIFList : public platform::TPersistent {
public:
    explicit TGIFList(TGIFImage* document) : FDocument(document) {}
    ~TGIFList() override;
    TGIFList(const TGIFList&) = delete;
    TGIFList& operator=(const TGIFList&) = delete;

    TGIFImage* Document() const { return FDocument; }

    virtual void ReportWarning(std::uint8_t severity, const std::string& message);
    virtual void SaveToStream(platform::TStream& stream);
    virtual void LoadFromStream(platform::TStream& stream, platform::TObject* owner) = 0;

    int ItemCount() const { return static_cast<int>(FEntries.size()); }
    TGIFItem* Item(int index) const;
    int Append(TGIFItem* item);
    void InsertAt(int index, TGIFItem* item);
    void MoveItem(int from, int to);
    void Detach(TGIFItem* item);
    void DeleteAt(int index);
    void ClearItems();
    int IndexOf(const TGIFItem* item) const;

    std::string ClassName() const override { return "TGIFList"; }

private:
    void CheckIndex(int index, int count) const;

    std::vector<TGIFItem*> FEntries;
    TGIFImage* FDocument;
    TGIFItem* FDeleting = nullptr; // taken out by DeleteAt, being freed
};

class TGIFImageList : public TGIFList {
public:
    using TGIFList::TGIFList;

    TGIFSubImage* Frame(int index) const;
    void SaveToStream(platform::TStream& stream) override;
    // owner: the document the frames are created for.
    void LoadFromStream(platform::TStream& stream, platform::TObject* owner) override;

    std::string ClassName() const override { return "TGIFImageList"; }
};

class TGIFExtensionList : public TGIFList {
public:
    using TGIFList::TGIFList;

    TGIFExtension* Extension(int index) const;
    // owner: the frame the extensions are created for.
    void LoadFromStream(platform::TStream& stream, platform::TObject* owner) override;

    std::string ClassName() const override { return "TGIFExtensionList"; }
};

} // namespace gif
