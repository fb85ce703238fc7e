// The texts of the documents the client has open, keyed by their URI exactly as sent.
#pragma once

#include <string>
#include <unordered_map>

namespace ovren::lsp {

class DocumentStore {
public:
    void insert_or_replace(std::string uri, std::string text) {
        texts_.insert_or_assign(std::move(uri), std::move(text));
    }
    void remove(const std::string& uri) { texts_.erase(uri); }
    // The stored text, or null.
    const std::string* find(const std::string& uri) const {
        auto it = texts_.find(uri);
        return it == texts_.end() ? nullptr : &it->second;
    }

private:
    std::unordered_map<std::string, std::string> texts_;
};

}  // namespace ovren::lsp
