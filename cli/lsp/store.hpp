// The texts of the documents the client has open, keyed by their URI exactly as sent, each
// with the analysis of its current version, made when first asked for and kept until a
// text changes.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "analysis.hpp"

namespace ovren::lsp {

class DocumentStore {
public:
    // A change to any document drops every analysis: one open text may be the definition
    // another was analysed against, and a definition saved to disk is read anew.
    void insert_or_replace(std::string uri, std::string text) {
        drop_analyses();  // before the text one was made from goes
        entries_[std::move(uri)].text = std::move(text);
    }
    void remove(const std::string& uri) {
        drop_analyses();
        entries_.erase(uri);
    }
    // The stored text, or null.
    const std::string* find(const std::string& uri) const {
        auto it = entries_.find(uri);
        return it == entries_.end() ? nullptr : &it->second.text;
    }
    // The analysis of the stored text, or null when nothing is stored. It is made once per
    // version: a cache, so a const store still fills it in.
    DocumentAnalysis* analysis(const std::string& uri) const {
        auto it = entries_.find(uri);
        if (it == entries_.end()) return nullptr;
        Entry& entry = it->second;
        if (!entry.analysis)
            entry.analysis = std::make_unique<DocumentAnalysis>(entry.text, uri_to_path(uri));
        return entry.analysis.get();
    }
    // The model of the stored text, or null when nothing is stored or it has none.
    const DocumentModel* model(const std::string& uri) const {
        DocumentAnalysis* a = analysis(uri);
        return a ? a->model(entries_.find(uri)->second.text) : nullptr;
    }

private:
    void drop_analyses() {
        for (auto& [uri, entry] : entries_) entry.analysis.reset();
    }
    struct Entry {
        std::string text;
        std::unique_ptr<DocumentAnalysis> analysis;
    };
    mutable std::unordered_map<std::string, Entry> entries_;
};

}  // namespace ovren::lsp
