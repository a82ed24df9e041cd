/*
 * Decodes the JSON bodies of namespace and pod list responses into the header's structs, strictly.
 * parse_strict parses while keeping the keys of each open object, rejecting a repeated one.
 * decode_list then checks the envelope and hands each item to a reader (read_namespace, read_pod).
 * Each reader walks the members it needs with small helpers that check types and build a dotted
 * path for error text. Every failure is thrown, either as JsonDecodeFailure or as an nlohmann
 * exception, and is caught only in decode_list, where it becomes an Error.
 */
#include "kube/api/kube_objects.hpp"

#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>

namespace corvane::kube {
namespace {

using nlohmann::json;

// A type of its own, so that these messages are thrown without passing through nlohmann's
// exception hierarchy; decode_list catches both.
struct JsonDecodeFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// For example, field_path("items[0]", "metadata") gives "items[0].metadata"; at the top level
// (empty path) the key stands alone.
std::string field_path(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

// nlohmann keeps the last of two equal keys silently; a parser callback sees every key first.
json parse_strict(std::string_view body) {
    // A stack of key sets, one for each object currently open. Arrays push nothing, so each key
    // lands in the set of the object that directly holds it.
    std::vector<std::set<std::string, std::less<>>> open_objects;
    auto on_event = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            // Pushing on start and popping on end lets sibling objects reuse keys:
            // {"a":{"x":1},"b":{"x":2}} passes, while {"x":1,"x":2} fails.
            case json::parse_event_t::object_start: open_objects.emplace_back(); break;
            case json::parse_event_t::object_end: open_objects.pop_back(); break;
            case json::parse_event_t::key: {
                const auto& key = parsed.get_ref<const std::string&>();
                // A key event only occurs inside an object, so back() exists. The throw leaves
                // json::parse and reaches decode_list.
                if (!open_objects.back().insert(key).second) throw JsonDecodeFailure("duplicate field `" + key + "`");
                break;
            }
            default: break;
        }
        // Returning true keeps every parsed value in the result.
        return true;
    };
    // Malformed JSON throws a json::exception, which decode_list also turns into an Error.
    return json::parse(body.begin(), body.end(), on_event);
}

const char* type_name(const json& value) { return value.type_name(); }

[[noreturn]] void wrong_type(const std::string& path, const json& value, const char* expected) {
    throw JsonDecodeFailure(path + ": invalid type: " + type_name(value) + ", expected " + expected);
}

const json& require_object(const json& value, const std::string& path) {
    // An empty path means the whole document, named "response": a body of "[]" gives "response:
    // invalid type: array, expected an object".
    if (!value.is_object()) wrong_type(path.empty() ? "response" : path, value, "an object");
    return value;
}

// The member `key`, or null when it is absent or null (optional members).
const json* member(const json& object, const std::string& key) {
    auto it = object.find(key);
    // Null is treated like absence for optional members only. required() returns a null as it
    // stands, so a null required member then fails its type check with "invalid type: null".
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const json& required(const json& object, const std::string& path, const std::string& key) {
    auto it = object.find(key);
    // For example: "items[2].spec: missing field `containers`".
    if (it == object.end()) throw JsonDecodeFailure((path.empty() ? "" : path + ": ") + "missing field `" + key + "`");
    return *it;
}

std::string as_string(const json& value, const std::string& path) {
    if (!value.is_string()) wrong_type(path, value, "a string");
    return value.get<std::string>();
}

bool as_bool(const json& value, const std::string& path) {
    if (!value.is_boolean()) wrong_type(path, value, "a boolean");
    return value.get<bool>();
}

std::int64_t as_int(const json& value, const std::string& path) {
    // is_number_integer accepts signed and unsigned JSON integers; a number written as 1.0 is a
    // float and fails.
    if (!value.is_number_integer()) wrong_type(path, value, "an integer");
    return value.get<std::int64_t>();
}

std::optional<std::string> opt_string(const json& object, const std::string& path, const std::string& key) {
    if (const json* v = member(object, key)) return as_string(*v, field_path(path, key));
    return std::nullopt;
}

template <typename T, typename Read>
std::vector<T> as_array(const json& value, const std::string& path, Read read) {
    if (!value.is_array()) wrong_type(path, value, "an array");
    std::vector<T> out;
    out.reserve(value.size());
    // Each element's path gets its index, so errors read like "items[1].metadata.name: invalid
    // type: number, expected a string".
    for (std::size_t i = 0; i < value.size(); ++i) out.push_back(read(value[i], path + "[" + std::to_string(i) + "]"));
    return out;
}

ObjectMeta read_meta(const json& object, const std::string& path) {
    ObjectMeta meta;
    const json* m = member(object, "metadata");
    // Missing or null metadata gives an empty ObjectMeta, not an error.
    if (!m) return meta;
    std::string mpath = field_path(path, "metadata");
    require_object(*m, mpath);
    meta.name = opt_string(*m, mpath, "name");
    meta.creation_timestamp = opt_string(*m, mpath, "creationTimestamp");
    meta.deletion_timestamp = opt_string(*m, mpath, "deletionTimestamp");
    if (const json* labels = member(*m, "labels")) {
        std::string lpath = field_path(mpath, "labels");
        require_object(*labels, lpath);
        // Every label value must be a string; the key is appended to the path, e.g.
        // "items[0].metadata.labels.app".
        for (const auto& [key, value] : labels->items()) meta.labels[key] = as_string(value, field_path(lpath, key));
    }
    if (const json* owners = member(*m, "ownerReferences")) {
        meta.owner_references = as_array<OwnerReference>(
            *owners, field_path(mpath, "ownerReferences"), [](const json& o, const std::string& opath) {
                // kind and name are required in each owner reference; controller is optional.
                require_object(o, opath);
                OwnerReference ref;
                ref.kind = as_string(required(o, opath, "kind"), field_path(opath, "kind"));
                ref.name = as_string(required(o, opath, "name"), field_path(opath, "name"));
                if (const json* c = member(o, "controller")) ref.controller = as_bool(*c, field_path(opath, "controller"));
                return ref;
            });
    }
    return meta;
}

Namespace read_namespace(const json& value, const std::string& path) {
    require_object(value, path);
    // Only metadata is read from a namespace; any other member is ignored.
    return Namespace{read_meta(value, path)};
}

Container read_container(const json& value, const std::string& path) {
    require_object(value, path);
    // A container needs its name; restartPolicy is optional.
    return Container{as_string(required(value, path, "name"), field_path(path, "name")),
                     opt_string(value, path, "restartPolicy")};
}

ContainerState read_container_state(const json& value, const std::string& path) {
    require_object(value, path);
    ContainerState state;
    if (const json* w = member(value, "waiting")) {
        std::string wpath = field_path(path, "waiting");
        require_object(*w, wpath);
        // Each of the three states is read whenever present; none excludes another here.
        state.waiting = ContainerStateWaiting{opt_string(*w, wpath, "reason"), opt_string(*w, wpath, "message")};
    }
    if (const json* r = member(value, "running")) {
        std::string rpath = field_path(path, "running");
        require_object(*r, rpath);
        state.running = ContainerStateRunning{opt_string(*r, rpath, "startedAt")};
    }
    if (const json* t = member(value, "terminated")) {
        std::string tpath = field_path(path, "terminated");
        require_object(*t, tpath);
        ContainerStateTerminated term;
        // Once "terminated" is present, its exitCode is required.
        term.exit_code = as_int(required(*t, tpath, "exitCode"), field_path(tpath, "exitCode"));
        term.reason = opt_string(*t, tpath, "reason");
        term.started_at = opt_string(*t, tpath, "startedAt");
        term.finished_at = opt_string(*t, tpath, "finishedAt");
        term.container_id = opt_string(*t, tpath, "containerID");
        state.terminated = std::move(term);
    }
    return state;
}

ContainerStatus read_container_status(const json& value, const std::string& path) {
    require_object(value, path);
    ContainerStatus status;
    status.name = as_string(required(value, path, "name"), field_path(path, "name"));
    // ready is required, while restartCount, when absent or null, keeps its default of 0.
    status.ready = as_bool(required(value, path, "ready"), field_path(path, "ready"));
    if (const json* n = member(value, "restartCount")) status.restart_count = as_int(*n, field_path(path, "restartCount"));
    status.container_id = opt_string(value, path, "containerID");
    if (const json* s = member(value, "state")) status.state = read_container_state(*s, field_path(path, "state"));
    if (const json* s = member(value, "lastState"))
        status.last_state = read_container_state(*s, field_path(path, "lastState"));
    return status;
}

Pod read_pod(const json& value, const std::string& path) {
    require_object(value, path);
    Pod pod;
    pod.metadata = read_meta(value, path);
    // The pod's desired state: the API's member name is fixed.
    if (const json* desired = member(value, "spec")) {
        std::string desired_path = field_path(path, "spec");
        require_object(*desired, desired_path);
        PodSpec desired_state;
        desired_state.containers = as_array<Container>(required(*desired, desired_path, "containers"),
                                                       field_path(desired_path, "containers"), read_container);
        if (const json* init = member(*desired, "initContainers"))
            desired_state.init_containers =
                as_array<Container>(*init, field_path(desired_path, "initContainers"), read_container);
        // pod_spec stays unset when spec is absent or null, which summarize_pod checks before
        // counting containers.
        pod.pod_spec = std::move(desired_state);
    }
    if (const json* status = member(value, "status")) {
        std::string spath = field_path(path, "status");
        require_object(*status, spath);
        PodStatus st;
        st.phase = opt_string(*status, spath, "phase");
        st.reason = opt_string(*status, spath, "reason");
        // Absent lists leave the optional unset rather than holding an empty vector, so "not
        // reported" stays distinct from "none".
        if (const json* cs = member(*status, "containerStatuses"))
            st.container_statuses =
                as_array<ContainerStatus>(*cs, field_path(spath, "containerStatuses"), read_container_status);
        if (const json* cs = member(*status, "initContainerStatuses"))
            st.init_container_statuses =
                as_array<ContainerStatus>(*cs, field_path(spath, "initContainerStatuses"), read_container_status);
        pod.status = std::move(st);
    }
    return pod;
}

template <typename T, typename Read>
Result<ListResult<T>> decode_list(std::string_view body, Read read) {
    try {
        // Parsing, the duplicate check and all reading run inside this try, so any failure ends in
        // one of the two catch blocks.
        json doc = parse_strict(body);
        require_object(doc, "");
        ListResult<T> out;
        // Checked in this order so that a Status object (which has kind and apiVersion) reports
        // the missing "items".
        out.kind = as_string(required(doc, "", "kind"), "kind");
        out.api_version = as_string(required(doc, "", "apiVersion"), "apiVersion");
        // items must be an array; "items": null fails, because required() does not skip null.
        out.items = as_array<T>(required(doc, "", "items"), "items", read);
        return out;
    } catch (const JsonDecodeFailure& e) {
        // The message already names the member, e.g. "missing field `items`".
        return Error{e.what()};
    } catch (const json::exception& e) {
        // nlohmann's own text, used for malformed JSON and any other json::exception.
        return Error{e.what()};
    }
}

}  // namespace

// Binds the generic list decoder to the namespace reader; decode_pod_list does the same with
// read_pod.
Result<ListResult<Namespace>> decode_namespace_list(std::string_view body) {
    return decode_list<Namespace>(body, read_namespace);
}

Result<ListResult<Pod>> decode_pod_list(std::string_view body) { return decode_list<Pod>(body, read_pod); }

}  // namespace corvane::kube
